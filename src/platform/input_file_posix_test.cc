// Links and special files as POSIX systems make them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/input_file.h"
#include "platform/real_path.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socket_posix.h"

namespace velmora::platform {
namespace {

class InputFileKindsTest : public ::testing::Test {
 protected:
  // Builds one of each kind: a directory, a dot file, a link to each of them, a dangling link, two
  // links naming each other and a FIFO; the socket is made by the test that needs it.
  InputFileKindsTest() {
    std::filesystem::create_directory(dir_.path() / "sub");
    std::ofstream(dir_.path() / ".hidden") << "h";
    std::filesystem::create_directory_symlink(dir_.path() / "sub", dir_.path() / "dirlink");
    std::filesystem::create_symlink(dir_.path() / ".hidden", dir_.path() / "filelink");
    std::filesystem::create_symlink(dir_.path() / "nowhere", dir_.path() / "dangling");
    std::filesystem::create_symlink(dir_.path() / "loop-b", dir_.path() / "loop-a");
    std::filesystem::create_symlink(dir_.path() / "loop-a", dir_.path() / "loop-b");
    ::mkfifo((dir_.path() / "fifo").c_str(), 0600);
  }

  std::string P(const std::string& name) const { return (dir_.path() / name).string(); }

  // Short, for the length limit of a socket's name.
  velmora::testing::ScratchDir dir_{"vm-kinds-"};
};

TEST_F(InputFileKindsTest, ListsWhatEachEntryIsWithoutFollowingLinks) {
  ASSERT_TRUE(velmora::testing::MakeUnixSocket((dir_.path() / "sock").string()));
  auto d = InputFile::Open(dir_.str());
  ASSERT_TRUE(d.ok());
  auto entries = (*d)->List();
  ASSERT_TRUE(entries.ok());
  // readdir gives no set order, so the entries are sorted by name; "." sorts before letters, so
  // ".hidden" comes first.
  std::sort(entries->begin(), entries->end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  const std::pair<const char*, EntryKind> want[] = {
      {".hidden", EntryKind::kFile},  {"dangling", EntryKind::kLink}, {"dirlink", EntryKind::kLink},
      {"fifo", EntryKind::kFifo},     {"filelink", EntryKind::kLink}, {"loop-a", EntryKind::kLink},
      {"loop-b", EntryKind::kLink},   {"sock", EntryKind::kSocket},   {"sub", EntryKind::kDirectory},
  };
  ASSERT_EQ(entries->size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ((*entries)[i].name, want[i].first);
    EXPECT_EQ((*entries)[i].kind, want[i].second) << want[i].first;
  }

  auto via_link = InputFile::Open(P("dirlink"));
  ASSERT_TRUE(via_link.ok());
  EXPECT_TRUE((*via_link)->is_directory()) << "opening a named path follows the link";
  char buffer[8];
  EXPECT_FALSE((*via_link)->ReadFull(buffer, sizeof buffer).ok()) << "a directory is no byte stream";
}

// An entry is opened without waiting for a FIFO's writer, and neither a
// special file nor a link that took an entry's place is read.
TEST_F(InputFileKindsTest, OpenEntryRefusesSpecialFilesAndLinksAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  auto fifo = InputFile::OpenEntry(P("fifo"));
  // An open that waited for a FIFO writer would block until one came; the five-second bound only
  // catches that and does not time the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().message(), "a FIFO " + P("fifo") + ": not a file or directory");
  // /dev/null is a character device, which the implementation names "a device".
  auto device = InputFile::OpenEntry("/dev/null");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().message(), "a device /dev/null: not a file or directory");
  // filelink is a symbolic link to a regular file, so the refusal comes from not following it; its
  // message is not checked.
  EXPECT_FALSE(InputFile::OpenEntry(P("filelink")).ok());
  auto dir = InputFile::OpenEntry(P("sub"));
  ASSERT_TRUE(dir.ok());
  EXPECT_TRUE((*dir)->is_directory());
}

TEST_F(InputFileKindsTest, ResolveFollowsEveryLinkOrSaysWhyNot) {
  // canonical resolves any link in the scratch directory's own path, as Resolve's results are
  // expected to.
  const std::string real_dir = std::filesystem::canonical(dir_.path()).string();
  auto file = Resolve(P("filelink"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->path, real_dir + "/.hidden");
  EXPECT_EQ(file->kind, EntryKind::kFile);
  auto dir = Resolve(P("dirlink"));
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->path, real_dir + "/sub");
  EXPECT_EQ(dir->kind, EntryKind::kDirectory);
  auto fifo = Resolve(P("fifo"));
  ASSERT_TRUE(fifo.ok());
  EXPECT_EQ(fifo->kind, EntryKind::kFifo);
  auto dangling = Resolve(P("dangling"));
  ASSERT_FALSE(dangling.ok());
  // Resolve's errors are the bare reason, with no operation or path.
  EXPECT_EQ(dangling.error().message(), "no such file or directory");
  auto loop = Resolve(P("loop-a"));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().message(), "too many levels of symbolic links");
}

TEST(PathWithin, WholeNamesOnly) {
  EXPECT_TRUE(PathWithin("/a/b", "/a/b"));
  EXPECT_TRUE(PathWithin("/a/b/c", "/a/b"));
  EXPECT_TRUE(PathWithin("/a/b", "/"));
  // A base matches only on whole path components: "/a/bc" is not within "/a/b", and the comparison
  // keeps case.
  EXPECT_FALSE(PathWithin("/a/bc", "/a/b"));
  EXPECT_FALSE(PathWithin("/a", "/a/b"));
  EXPECT_FALSE(PathWithin("/x/b", "/a/b"));
  EXPECT_FALSE(PathWithin("/A/b", "/a/b"));
}

}  // namespace
}  // namespace velmora::platform
