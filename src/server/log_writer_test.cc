/*
 * Tests LogWriter against a real file in a scratch directory. Appended lines appear after the
 * writer's periodic flush. Lines appended before Reopen stay in the renamed file, and lines after
 * it go to a new file of the same name, created with at most 0640. A path that cannot be opened
 * gives the error message. Holds polls, because writing happens on the writer's own thread.
 */
#include "server/log_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace velmora::server {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (bounded) until `path` holds `text`.
bool Holds(const std::filesystem::path& path, const std::string& text) {
  // Up to 200 tries 10 ms apart, about two seconds, before giving up.
  for (int i = 0; i < 200 && Read(path) != text; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Read(path) == text;
}

TEST(LogWriterTest, AppendsInBatchesAndReopensByName) {
  testing::ScratchDir dir;
  const std::filesystem::path path = dir.path() / "access.log";
  {
    // The existing line must survive, which shows the file is appended to, not truncated.
    std::ofstream(path) << "before\n";
    base::Result<std::unique_ptr<LogWriter>> log = LogWriter::Open(path.string());
    ASSERT_TRUE(log.ok());
    (*log)->Append("one\n");
    (*log)->Append("two\n");
    EXPECT_TRUE(Holds(path, "before\none\ntwo\n"));
    // As logrotate does: the file moved away, then the writer told.
    std::filesystem::rename(path, dir.path() / "access.log.1");
    (*log)->Append("three\n");
    (*log)->Reopen();
    // "three" was appended before Reopen, so it lands in the renamed file.
    EXPECT_TRUE(Holds(dir.path() / "access.log.1", "before\none\ntwo\nthree\n"));
    (*log)->Append("four\n");
  }  // the writer's end writes what is left
  // The destructor wrote "four" into the new file that Reopen created.
  EXPECT_EQ(Read(path), "four\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking out the bits 0640 allows leaves 0 only if the file grants nothing more.
  EXPECT_EQ(info.st_mode & 0777 & ~0640u, 0u);
}

TEST(LogWriterTest, AFileThatCannotBeOpenedIsAnError) {
  testing::ScratchDir dir;
  // The parent directory does not exist, so open fails with ENOENT.
  const std::string path = (dir.path() / "missing" / "access.log").string();
  base::Result<std::unique_ptr<LogWriter>> log = LogWriter::Open(path);
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.error().message(), "cannot open access log " + path + ": no such file or directory");
}

}  // namespace
}  // namespace velmora::server
