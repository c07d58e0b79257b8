/*
 * Checks InputFile, ReadFileRange, ErrorReason and SpecialKindName with only regular files and
 * directories, through calls that exist on every platform. Entries are listed, opened and read by
 * their UTF-8 names. Reads are checked to stop short only at the end of a file, and errors to read
 * "<op> <path>: <reason>", with ErrorReason giving the part after the path.
 */
#include "platform/input_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/slash_path.h"
#include "tests/support/scratch_dir.h"

namespace velmora::platform {
namespace {

class InputFileTest : public ::testing::Test {
 protected:
  std::string P(const std::string& rel) const { return base::PathUtf8(dir_.path() / base::Utf8Path(rel)); }
  void Write(const std::string& rel, const std::string& data) const {
    // Binary mode, so the bytes on disk are exactly data, with no line-break translation.
    std::ofstream(dir_.path() / base::Utf8Path(rel), std::ios::binary) << data;
  }

  velmora::testing::ScratchDir dir_{"velmora-input-file-"};
};

// Names beyond ASCII (UTF-16 in the Windows API, with a surrogate pair for
// the emoji) come back as the UTF-8 they were made with, and open by it.
TEST_F(InputFileTest, ListsEntriesByTheirUtf8Names) {
  const std::string names[] = {".hidden", "plain.txt", "Caf\xc3\xa9 na\xc3\xafve", "\xe5\x90\x8d\xe5\x89\x8d",
                               "\xf0\x9f\x98\x80 smile"};
  for (const std::string& name : names) Write(name, "bytes of " + name);
  std::filesystem::create_directory(dir_.path() / base::Utf8Path("sub \xc3\xbc"));

  auto d = InputFile::Open(dir_.str());
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_TRUE((*d)->is_directory());
  EXPECT_FALSE((*d)->is_regular());
  auto entries = (*d)->List();
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  // The listing order is the file system's, so both sides are sorted by name.
  std::sort(entries->begin(), entries->end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  std::vector<std::string> want(std::begin(names), std::end(names));
  want.push_back("sub \xc3\xbc");
  std::sort(want.begin(), want.end());
  ASSERT_EQ(entries->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*entries)[i].name, want[i]);
    EXPECT_EQ((*entries)[i].kind, want[i] == "sub \xc3\xbc" ? EntryKind::kDirectory : EntryKind::kFile) << want[i];
  }

  for (const std::string& name : names) {
    // OpenEntry accepts each regular file just as Open does.
    auto entry = InputFile::OpenEntry(P(name));
    ASSERT_TRUE(entry.ok()) << name << ": " << entry.error().message();
    EXPECT_TRUE((*entry)->is_regular()) << name;
    auto f = InputFile::Open(P(name));
    ASSERT_TRUE(f.ok()) << name << ": " << f.error().message();
    EXPECT_TRUE((*f)->is_regular()) << name;
    char buffer[64];
    // The 64-byte buffer is larger than any content, so one call returns the shorter count at the
    // end of the file.
    auto n = (*f)->ReadFull(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok()) << name;
    EXPECT_EQ(std::string(buffer, *n), "bytes of " + name);
    // Offset 9 skips "bytes of " (5 + 1 + 2 + 1 bytes) and length 64 reaches past the end, so
    // exactly the name comes back.
    EXPECT_EQ(*ReadFileRange(P(name), 9, 64), name);
  }
}

TEST_F(InputFileTest, AnEmptyDirectoryListsNothing) {
  auto d = InputFile::Open(dir_.str());
  ASSERT_TRUE(d.ok());
  auto entries = (*d)->List();
  ASSERT_TRUE(entries.ok());
  EXPECT_TRUE(entries->empty());
  char buffer[8];
  EXPECT_FALSE((*d)->ReadFull(buffer, sizeof buffer).ok()) << "a directory is no byte stream";
}

TEST_F(InputFileTest, ReadsUntilTheEnd) {
  Write("f", "0123456789");
  auto f = InputFile::Open(P("f"));
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE((*f)->is_regular());
  EXPECT_FALSE((*f)->is_directory());
  char buffer[4];
  std::string got;
  // With a 4-byte buffer the 10 bytes come as 4, 4 and 2; the short count ends the loop.
  for (;;) {
    auto n = (*f)->ReadFull(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok());
    got.append(buffer, *n);
    if (*n < sizeof buffer) break;
  }
  EXPECT_EQ(got, "0123456789");
}

TEST_F(InputFileTest, ErrorsNameTheOperationAndPath) {
  // A missing file and a file under a missing directory whose name has a space fail the same way.
  for (const std::string& missing : {P("missing"), P("no dir/f")}) {
    auto opened = InputFile::Open(missing);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message(), "open " + missing + ": no such file or directory");
    auto range = ReadFileRange(missing, 0, 1);
    ASSERT_FALSE(range.ok());
    EXPECT_EQ(range.error().message(), "open " + missing + ": no such file or directory");
  }
}

TEST_F(InputFileTest, ReadFileRangeGivesFewerBytesPastTheEnd) {
  Write("f", "0123456789");
  EXPECT_EQ(*ReadFileRange(P("f"), 2, 3), "234");
  EXPECT_EQ(*ReadFileRange(P("f"), 8, 5), "89");
  // An offset past the end gives an empty string, not an error.
  EXPECT_EQ(*ReadFileRange(P("f"), 20, 5), "");
}

// What the import reads of a directory's entries, and the reasons it gives
// when it cannot, as the user reads them after the entry's name.
TEST_F(InputFileTest, ErrorReasonIsTheTextAfterThePath) {
  auto missing = InputFile::OpenEntry(P("missing"));
  ASSERT_FALSE(missing.ok());
  // ErrorReason takes the text after the path in the error OpenEntry builds.
  EXPECT_EQ(ErrorReason(missing.error(), P("missing")), "no such file or directory");
  EXPECT_EQ(ErrorReason(base::Error("read /a/b: input/output error"), "/a/b"), "input/output error");
  // Without " /a/b: " in it, the message comes back whole.
  EXPECT_EQ(ErrorReason(base::Error("something else"), "/a/b"), "something else");
}

TEST(SpecialKindName, NamesEachKind) {
  EXPECT_STREQ(SpecialKindName(EntryKind::kFifo), "a FIFO");
  EXPECT_STREQ(SpecialKindName(EntryKind::kSocket), "a socket");
  EXPECT_STREQ(SpecialKindName(EntryKind::kDevice), "a device");
  // kOther falls to the default wording.
  EXPECT_STREQ(SpecialKindName(EntryKind::kOther), "a special file");
}

}  // namespace
}  // namespace velmora::platform
