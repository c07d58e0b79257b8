/*
 * Tests the project file with a fresh scratch working directory for each case. It covers the exact
 * indented text that SaveVelmoraConfig writes, a round trip through ReadVelmoraConfig, which
 * inputs read silently, and which print a line and fail. It also checks ParseVelmoraSites on a
 * list of sites. The fixture changes the working directory of the whole process, so every file
 * name here is relative to dir_.
 */
#include "internal/config/velmora_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/config/velmora_sites.h"
#include "tests/support/scratch_dir.h"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;

// Each case runs in a fresh working directory.
class ProjectFileTest : public ::testing::Test {
 protected:
  // TearDown restores old_cwd_ before dir_ is destroyed, so the scratch directory is no longer the
  // working directory when it is removed.
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  static void Write(const std::string& text) {
    std::ofstream(kProjectFileName, std::ios::binary) << text;
  }
  static std::string Read() {
    std::ifstream in(kProjectFileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path old_cwd_;
  velmora::testing::ScratchDir dir_{"velmora-project-"};
};

// Shows the member order of VelmoraConfigFields, the two-space indent and the space after each
// colon.
TEST_F(ProjectFileTest, WritesTheSevenLines) {
  ASSERT_TRUE(SaveVelmoraConfig({"s1", "blog", "public", false, 0}).ok());
  EXPECT_EQ(Read(),
            "{\n"
            "  \"id\": \"s1\",\n"
            "  \"site\": \"blog\",\n"
            "  \"public\": \"public\",\n"
            "  \"spa\": false,\n"
            "  \"version\": 0\n"
            "}");
}

TEST_F(ProjectFileTest, RewritesAnExistingFileAndReadsItBack) {
  // The old content is longer than the new text, so this checks that the file is cut to the new
  // length.
  Write(std::string(500, 'x'));
  // Values that need escapes (<, &, >, a quote, a backslash) and a negative version, all of which
  // must come back unchanged.
  const VelmoraConfig config{"id<&>", "my \"site\"", "/abs/dir\\x", true, -7};
  ASSERT_TRUE(SaveVelmoraConfig(config).ok());
  EXPECT_EQ(Read(),
            "{\n  \"id\": \"id\\u003c\\u0026\\u003e\",\n  \"site\": \"my \\\"site\\\"\",\n"
            "  \"public\": \"/abs/dir\\\\x\",\n  \"spa\": true,\n  \"version\": -7\n}");
  ::testing::internal::CaptureStdout();
  base::Result<VelmoraConfig> read = ReadVelmoraConfig();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, config);
}

TEST_F(ProjectFileTest, SaveReportsAWriteFailure) {
  // A directory at the file's name makes the write fail, and Save returns the failure instead of
  // exiting.
  fs::create_directory(kProjectFileName);
  EXPECT_FALSE(SaveVelmoraConfig({}).ok());
}

TEST_F(ProjectFileTest, ReadsWhatInitAndUsersWrite) {
  struct Case {
    const char* name;
    std::string text;
    VelmoraConfig want;
  };
  // Keys match in any letter case, and unknown or nested members are skipped. Missing or null
  // members keep their defaults, and a file holding only null reads as an empty config.
  const Case cases[] = {
      {"capital keys", R"({"ID":"s1","SITE":"blog","PUBLIC":"out","SPA":true,"VERSION":3})",
       {"s1", "blog", "out", true, 3}},
      {"unknown keys", R"({"id":"s1","cid":"bafy","extra":{"a":[1]},"site":"b"})",
       {"s1", "b", "", false, 0}},
      {"no id", R"({"site":"blog"})", {"", "blog", "", false, 0}},
      {"nulls", R"({"id":null,"spa":null,"version":null})", {}},
      {"null file", "null", {}},
  };
  for (const Case& c : cases) {
    Write(c.text);
    ::testing::internal::CaptureStdout();
    base::Result<VelmoraConfig> read = ReadVelmoraConfig();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    ASSERT_TRUE(read.ok()) << c.name;
    EXPECT_EQ(*read, c.want) << c.name;
  }
}

TEST_F(ProjectFileTest, ReadFailuresPrintTheirLine) {
  const std::string corrupt_line =
      "❌ \"velmora.config.json\" file is corrupt. Please rerun \"velmora init\"\n";
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file; "<dir>": a directory
    std::string line;
    std::string error;
  };
  // A value of the wrong JSON type counts as corrupt, just like broken JSON; only a missing file
  // or a directory gives the could-not-read line.
  const Case cases[] = {
      {"missing", nullptr, "❌ Could not read \"velmora.config.json\" file\n", "could not read config file"},
      {"directory", "<dir>", "❌ Could not read \"velmora.config.json\" file\n", "could not read config file"},
      {"empty", "", corrupt_line, "config file is corrupt"},
      {"not JSON", "id: s1", corrupt_line, "config file is corrupt"},
      {"cut short", R"({"id":"s1",)", corrupt_line, "config file is corrupt"},
      {"wrong type", R"({"id":"s1","spa":"yes"})", corrupt_line, "config file is corrupt"},
      {"an array", R"([{"id":"s1"}])", corrupt_line, "config file is corrupt"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Each case starts with no file, since an earlier case may have left a directory at that name.
    fs::remove_all(kProjectFileName, ec);
    if (c.text != nullptr && std::string(c.text) == "<dir>") {
      fs::create_directory(kProjectFileName);
    } else if (c.text != nullptr) {
      Write(c.text);
    }
    ::testing::internal::CaptureStdout();
    base::Result<VelmoraConfig> read = ReadVelmoraConfig();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.name;
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().message(), c.error) << c.name;
  }
}

TEST(VelmoraSites, ParsesTheServiceList) {
  base::Result<VelmoraSites> sites = ParseVelmoraSites(
      R"([{"id":"1","site":"a","cid":"bafy1"},{"id":"2","site":"b","cid":"","owner":"x"}])");
  ASSERT_TRUE(sites.ok());
  // Unknown members such as owner are skipped.
  EXPECT_EQ(*sites, (VelmoraSites{{"1", "a", "bafy1"}, {"2", "b", ""}}));

  sites = ParseVelmoraSites("null");
  ASSERT_TRUE(sites.ok());
  EXPECT_TRUE(sites->empty());

  sites = ParseVelmoraSites(R"({"id":"1"})");
  ASSERT_FALSE(sites.ok());
  // An object where an array belongs fails with a type message, not a syntax error.
  EXPECT_EQ(sites.error().message(), "cannot unmarshal object into list of type array");

  sites = ParseVelmoraSites("<html>");
  ASSERT_FALSE(sites.ok());
  // rfind at position 0 tests only the start of the message.
  EXPECT_EQ(sites.error().message().rfind("invalid JSON at line 1, column 1", 0), 0u);
}

}  // namespace
}  // namespace velmora::config
