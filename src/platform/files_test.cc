/*
 * Checks the whole-file helpers of platform/files.h: writing and reading byte for byte, replacing
 * a file while it is read, creating and removing directory trees, asking whether a path exists,
 * and UTF-8 names. Each test builds its paths with P under the fixture's scratch directory.
 * Results are checked through the helpers and also straight through std::filesystem, so a helper
 * that reports success without the effect on disk fails. Failure texts are expected as "<op>
 * <path>: <reason>", with the path as the caller gave it.
 */
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "tests/support/scratch_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // A path under the scratch directory, joined with "/" as the program
  // joins its own paths (on Windows the scratch part has backslashes).
  std::string P(const std::string& rel) const { return dir_.str() + "/" + rel; }

  // gtest constructs the fixture for each test, so each test has its own ScratchDir; the tests
  // that list the directory or expect it empty count on it holding only what they made.
  velmora::testing::ScratchDir dir_{"velmora-files-"};
};

TEST_F(FilesTest, WritesAndReadsWholeFilesByteForByte) {
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"line breaks stay as written", "a\nb\r\nc\r"},
      {"every byte value", [] {
         std::string all;
         for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
         return all;
       }()},
      {"end-of-file mark of text mode in the middle", std::string("before\x1a" "after", 12)},
      {"several mebibytes", std::string(3 * 1024 * 1024 + 17, 'z')},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(P("f"), c.data, 0644).ok()) << c.name;
    base::Result<std::string> back = ReadFile(P("f"));
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().message();
    EXPECT_EQ(*back, c.data) << c.name;
    // Checked on disk as well: a write that changed line breaks and a read that changed them back
    // would pass the comparison above but not this one.
    EXPECT_EQ(fs::file_size(dir_.path() / "f"), c.data.size()) << c.name;
  }
}

TEST_F(FilesTest, RewritingTruncates) {
  ASSERT_TRUE(WriteFile(P("f"), std::string(1000, 'x'), 0644).ok());
  // The second text is shorter, so any of the first file's 1000 bytes left behind would show after
  // "short".
  ASSERT_TRUE(WriteFile(P("f"), "short", 0644).ok());
  EXPECT_EQ(*ReadFile(P("f")), "short");
  ASSERT_TRUE(WriteSecretFile(P("f"), "secret").ok());
  EXPECT_EQ(*ReadFile(P("f")), "secret");
}

// Every write is a new file put in the old one's place: a reader meanwhile
// finds the whole old text or the whole new one, and nothing else is left
// in the directory.
TEST_F(FilesTest, ReadersFindTheOldTextOrTheNewNeverAPart) {
  // Different sizes and bytes, so any mix of the two texts equals neither.
  const std::string a(256 * 1024, 'a'), b(128 * 1024, 'b');
  ASSERT_TRUE(WriteFile(P("f"), a, 0644).ok());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(WriteSecretFile(P("f"), i % 2 == 0 ? b : a).ok()) << i;
    done = true;
  });
  int reads = 0;
  bool whole = true;
  // Reads while the writer runs, and at least once even if it finishes first; stops at the first
  // torn read so that read is reported once.
  while (whole && (!done || reads == 0)) {
    base::Result<std::string> text = ReadFile(P("f"));
    EXPECT_TRUE(text.ok()) << text.error().message();
    whole = text.ok() && (*text == a || *text == b);
    // gtest streams the message only when the check fails, which here means text is ok, so
    // text->size() is never reached on an error.
    EXPECT_TRUE(!text.ok() || whole) << "a read of " << text->size() << " bytes";
    ++reads;
  }
  writer.join();
  std::vector<std::string> names;
  // No temporary file of the replacing writes may remain beside f.
  for (const fs::directory_entry& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"f"});
}

TEST_F(FilesTest, FailuresNameTheOperationAndPath) {
  fs::create_directory(dir_.path() / "d");
  struct Case {
    const char* name;
    base::Status status;
    std::string want;
  };
  base::Result<std::string> missing = ReadFile(P("missing"));
  base::Result<std::string> dir = ReadFile(P("d"));
  ASSERT_FALSE(missing.ok());
  ASSERT_FALSE(dir.ok());
  const Case cases[] = {
      {"read a missing file", missing.error(), "open " + P("missing") + ": no such file or directory"},
      {"read a directory", dir.error(), "read " + P("d") + ": is a directory"},
      {"write in a missing directory", WriteFile(P("no/f"), "x", 0644),
       "open " + P("no/f") + ": no such file or directory"},
      {"write onto a directory", WriteFile(P("d"), "x", 0644), "open " + P("d") + ": is a directory"},
      {"secret onto a directory", WriteSecretFile(P("d"), "x"), "open " + P("d") + ": is a directory"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.name;
    EXPECT_EQ(c.status.error().message(), c.want) << c.name;
  }
}

TEST_F(FilesTest, MakeDirsCreatesParentsAndAcceptsWhatExists) {
  ASSERT_TRUE(MakeDirs(P("a/b/c")).ok());
  EXPECT_TRUE(fs::is_directory(dir_.path() / "a" / "b" / "c"));
  EXPECT_TRUE(MakeDirs(P("a/b/c")).ok()) << "an existing directory";
  EXPECT_TRUE(MakeDirs(P("a/b")).ok());

  ASSERT_TRUE(WriteFile(P("file"), "x", 0644).ok());
  base::Status through_file = MakeDirs(P("file/sub"));
  ASSERT_FALSE(through_file.ok());
  // rfind at 0 tests for a prefix: the error must name the part of the path that is a file, not
  // the whole requested path; the reason after it is left unchecked.
  EXPECT_EQ(through_file.error().message().rfind("mkdir " + P("file"), 0), 0u) << through_file.error().message();
  base::Status onto_file = MakeDirs(P("file"));
  ASSERT_FALSE(onto_file.ok());
  EXPECT_EQ(onto_file.error().message().rfind("mkdir " + P("file") + ": ", 0), 0u);
}

// The upload threads compute the configuration directory at the same time.
TEST_F(FilesTest, MakeDirsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // int and not vector<bool>, whose packed elements would be written by several threads at once;
  // each thread writes only its own slot.
  std::vector<int> ok(8, 0);
  for (std::size_t i = 0; i < ok.size(); ++i) {
    // All eight threads create the same tree, so each must count a level that another thread made
    // first as success.
    threads.emplace_back([&, i] { ok[i] = MakeDirs(P("home/.velmora/dnslink")).ok() ? 1 : 0; });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < ok.size(); ++i) EXPECT_EQ(ok[i], 1) << i;
  EXPECT_TRUE(fs::is_directory(dir_.path() / "home" / ".velmora" / "dnslink"));
}

TEST_F(FilesTest, StatAndRemoveAll) {
  EXPECT_EQ(StatPath(P("tree")), PathState::kMissing);
  // A path under a missing parent is missing too, not an error.
  EXPECT_EQ(StatPath(P("missing/below")), PathState::kMissing);
  ASSERT_TRUE(MakeDirs(P("tree/sub/deeper")).ok());
  ASSERT_TRUE(WriteFile(P("tree/sub/f"), "x", 0644).ok());
  ASSERT_TRUE(WriteFile(P("tree/g"), "", 0644).ok());
  EXPECT_EQ(StatPath(P("tree")), PathState::kPresent);
  EXPECT_EQ(StatPath(P("tree/sub/f")), PathState::kPresent);

  ASSERT_TRUE(RemoveAll(P("tree")).ok());
  EXPECT_EQ(StatPath(P("tree")), PathState::kMissing);
  EXPECT_FALSE(fs::exists(dir_.path() / "tree"));
  EXPECT_TRUE(RemoveAll(P("tree")).ok()) << "nothing to remove is no failure";

  ASSERT_TRUE(WriteFile(P("single"), "x", 0644).ok());
  ASSERT_TRUE(RemoveAll(P("single")).ok());
  EXPECT_EQ(StatPath(P("single")), PathState::kMissing);
}

// Names beyond ASCII (UTF-16 in the Windows API) reach the file system as
// the characters they are and come back as the same UTF-8.
TEST_F(FilesTest, Utf8NamesRoundTrip) {
  const std::string names[] = {"caf\xc3\xa9", "\xe5\x90\x8d\xe5\x89\x8d", "\xf0\x9f\x98\x80 x",
                               "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"};
  for (const std::string& name : names) {
    ASSERT_TRUE(MakeDirs(P(name + "/" + name)).ok()) << name;
    ASSERT_TRUE(WriteFile(P(name + "/" + name + "/f " + name), name, 0644).ok()) << name;
    EXPECT_EQ(*ReadFile(P(name + "/" + name + "/f " + name)), name);
    EXPECT_EQ(StatPath(P(name)), PathState::kPresent);
    // Checked straight through std::filesystem as well, so a name stored as other characters than
    // it was given would not be found.
    EXPECT_TRUE(fs::exists(dir_.path() / base::Utf8Path(name) / base::Utf8Path(name) / base::Utf8Path("f " + name)))
        << name;
  }
  std::vector<std::string> listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
    listed.push_back(base::PathUtf8(entry.path().filename()));
  }
  // directory_iterator gives no set order, so both lists are sorted before they are compared.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> want(std::begin(names), std::end(names));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed, want);
  for (const std::string& name : names) ASSERT_TRUE(RemoveAll(P(name)).ok()) << name;
  // Empty after the removals, so nothing was created beside the named entries.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
}  // namespace velmora::platform
