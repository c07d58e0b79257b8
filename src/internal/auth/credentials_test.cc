#include "internal/auth/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/home_dir.h"
#include "codec/base64.h"
#include "internal/config/paths.h"

namespace velmora::auth {
namespace {

namespace fs = std::filesystem;

// The home directory is found once per process, so the suite points HOME at
// a scratch directory before the first lookup and every case takes its paths
// from GetCredsPath().
class CredentialsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "velmora-creds-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl;
    ::setenv("HOME", tmpl.c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    // Never touch a real home: the kept home must be a scratch directory.
    base::Result<std::string> home = base::HomeDir();
    ASSERT_TRUE(home.ok());
    ASSERT_EQ(home->rfind(fs::temp_directory_path().string(), 0), 0u) << *home;
    path_ = config::GetCredsPath();
    std::error_code ec;
    fs::remove_all(path_, ec);
  }

  void WriteRaw(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string ReadRaw() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  unsigned Mode() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
  }
  // GetCredentials with its standard output captured into `out`.
  static base::Result<Credentials> Get(std::string* out) {
    ::testing::internal::CaptureStdout();
    base::Result<Credentials> creds = GetCredentials();
    *out = ::testing::internal::GetCapturedStdout();
    return creds;
  }

  static inline std::string scratch_;
  std::string path_;
};

TEST_F(CredentialsTest, SaveWritesBase64OfCompactJsonAndReadsBack) {
  struct Case {
    Credentials creds;
    std::string json;
  };
  const Case cases[] = {
      {{}, R"({"uid":"","email":"","displayName":"","accessToken":""})"},
      {{"u1", "a@b.example", "Ann <B> & \"C\"", "vm_tok/+="},
       R"({"uid":"u1","email":"a@b.example","displayName":"Ann \u003cB\u003e \u0026 \"C\"","accessToken":"vm_tok/+="})"},
      {{"ü", "", "名前\u2028", "\n"},
       "{\"uid\":\"ü\",\"email\":\"\",\"displayName\":\"名前\\u2028\",\"accessToken\":\"\\n\"}"},
  };
  for (const Case& c : cases) {
    SaveCredentials(c.creds);
    EXPECT_EQ(ReadRaw(), codec::Base64Encode(c.json));
    EXPECT_EQ(Mode(), 0600u);
    std::string out;
    base::Result<Credentials> back = Get(&out);
    EXPECT_EQ(out, "");
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, c.creds);
  }
  SaveCredentials({});
  EXPECT_EQ(ReadRaw(), "eyJ1aWQiOiIiLCJlbWFpbCI6IiIsImRpc3BsYXlOYW1lIjoiIiwiYWNjZXNzVG9rZW4iOiIifQ==");
}

TEST_F(CredentialsTest, SaveBringsAWiderFileBackTo0600) {
  for (unsigned mode : {0644u, 0666u, 0640u, 0604u, 0700u}) {
    WriteRaw(std::string(300, 'x'));
    fs::permissions(path_, static_cast<fs::perms>(mode));
    SaveCredentials({"u", "e", "d", "t"});
    // Bits beyond the owner's are dropped; an owner-only file keeps its bits.
    EXPECT_EQ(Mode(), (mode & 077) != 0 ? 0600u : mode) << std::oct << mode;
    EXPECT_EQ(ReadRaw(), codec::Base64Encode(
                             R"({"uid":"u","email":"e","displayName":"d","accessToken":"t"})"));
  }
}

TEST_F(CredentialsTest, ReadsBase64BrokenOverLines) {
  const std::string one_line = codec::Base64Encode(
      R"({"uid":"u1","email":"e","displayName":"d","accessToken":"vm-123"})");
  std::string broken;
  for (std::size_t i = 0; i < one_line.size(); i += 10) {
    broken += one_line.substr(i, 10) + (i % 20 == 0 ? "\r\n" : "\n");
  }
  WriteRaw(broken);
  std::string out;
  base::Result<Credentials> creds = Get(&out);
  EXPECT_EQ(out, "");
  ASSERT_TRUE(creds.ok());
  EXPECT_EQ(*creds, (Credentials{"u1", "e", "d", "vm-123"}));
}

TEST_F(CredentialsTest, NotLoggedInWhenTheFileCannotBeRead) {
  for (bool as_directory : {false, true}) {
    if (as_directory) fs::create_directory(path_);
    std::string out;
    base::Result<Credentials> creds = Get(&out);
    EXPECT_EQ(out, "");
    ASSERT_FALSE(creds.ok());
    EXPECT_EQ(creds.error().message(), "user is not logged in - please login using `velmora login`");
  }
}

TEST_F(CredentialsTest, DecodedTextThatIsNotARecordPrintsAndGoesOn) {
  struct Case {
    std::string json;
    std::string printed;
    Credentials want;
  };
  const Case cases[] = {
      {R"({"UID":"u","Email":"e","DISPLAYNAME":"d","AccessToken":"t","x":1})", "", {"u", "e", "d", "t"}},
      {R"({"uid":null,"email":"e"})", "", {"", "e", "", ""}},
      {"", "Could not unmarshal reponseBytes. invalid JSON at line 1, column 1: syntax error while "
           "parsing value - unexpected end of input; expected '[', '{', or a literal",
       {}},
      {R"({"accessToken":"vm-secret-token)",
       "Could not unmarshal reponseBytes. invalid JSON at line 1, column 32: syntax error while "
       "parsing value - invalid string: missing closing quote",
       {}},
      {R"({"uid":7,"accessToken":"vm-secret-token"})",
       "Could not unmarshal reponseBytes. cannot unmarshal number into field uid of type string",
       {"", "", "", "vm-secret-token"}},
  };
  for (const Case& c : cases) {
    WriteRaw(codec::Base64Encode(c.json));
    std::string out;
    base::Result<Credentials> creds = Get(&out);
    EXPECT_EQ(out, c.printed) << c.json;
    EXPECT_EQ(out.find("vm-secret"), std::string::npos);
    ASSERT_TRUE(creds.ok()) << c.json;
    EXPECT_EQ(*creds, c.want) << c.json;
  }
}

TEST_F(CredentialsTest, TextThatIsNotBase64IsAnErrorExit) {
  struct Case {
    std::string text;
    std::string stderr_pattern;
  };
  const Case cases[] = {
      {R"({"uid":"u"})", "^Error: illegal base64 data at input byte 0\n$"},
      {"eyJ1aWQiOiJ1In0", "^Error: illegal base64 data at input byte 12\n$"},
      {"eyJ1aWQiOiJ1In0=\n\nx", "^Error: illegal base64 data at input byte 18\n$"},
  };
  for (const Case& c : cases) {
    WriteRaw(c.text);
    EXPECT_EXIT((void)GetCredentials(), ::testing::ExitedWithCode(1), c.stderr_pattern) << c.text;
  }
}

TEST_F(CredentialsTest, AFailedWriteIsAnErrorExit) {
  fs::create_directory(path_);
  EXPECT_EXIT(SaveCredentials({"u", "e", "d", "vm-secret"}), ::testing::ExitedWithCode(1),
              "^Error: open .*/\\.velmora/creds\\.json: is a directory\n$");
}

}  // namespace
}  // namespace velmora::auth
