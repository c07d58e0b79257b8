/*
 * Tests the credentials file end to end. Each case writes through SaveCredentials or as raw bytes
 * through the fixture, then reads back through GetCredentials with standard output captured. It
 * checks the stored text, the printed text and the returned record. Error exits are death tests in
 * the fast style, and every case shares one scratch home.
 */
#include "internal/auth/credentials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/home_dir.h"
#include "codec/base64.h"
#include "internal/auth/credentials_test_fixture.h"
#include "internal/config/paths.h"

namespace velmora::auth {
namespace {

namespace fs = std::filesystem;

using testing::CredentialsTest;

// Registered during static initialization, so the scratch home is in place before any test's first
// HomeDir lookup.
[[maybe_unused]] ::testing::Environment* const kHome =
    ::testing::AddGlobalTestEnvironment(new velmora::testing::ScratchHome);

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
    std::string out;
    base::Result<Credentials> back = Get(&out);
    EXPECT_EQ(out, "");
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, c.creds);
  }
  SaveCredentials({});
  // Compared with a fixed literal rather than Base64Encode, so a change in the encoder's own
  // output, such as its padding, also fails here.
  EXPECT_EQ(ReadRaw(), "eyJ1aWQiOiIiLCJlbWFpbCI6IiIsImRpc3BsYXlOYW1lIjoiIiwiYWNjZXNzVG9rZW4iOiIifQ==");
}

TEST_F(CredentialsTest, ReadsBase64BrokenOverLines) {
  const std::string one_line = codec::Base64Encode(
      R"({"uid":"u1","email":"e","displayName":"d","accessToken":"vm-123"})");
  std::string broken;
  for (std::size_t i = 0; i < one_line.size(); i += 10) {
    // Cuts the text every 10 characters; i = 0, 20, 40 and so on end with CRLF and the rest with
    // LF, so the decoder must skip both kinds of line ending.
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
    // On the second pass the path is a directory, and reading it fails with the same message as a
    // missing file, printing nothing.
    if (as_directory) fs::create_directory(File());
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
  // Keys match in any letter case, unknown keys are skipped and null leaves a field empty, all
  // without a message.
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
    // The message names the fault but never the token's text, even when the token is cut off
    // inside a string.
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
  // Offsets count raw bytes, line breaks included: 16 encoded characters plus two newlines put the
  // stray x at byte 18. For the unpadded 15-character text, the offset is 12.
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
  fs::create_directory(File());
  // The anchored pattern shows that only the open error and the path are printed, with no part of
  // the token.
  EXPECT_EXIT(SaveCredentials({"u", "e", "d", "vm-secret"}), ::testing::ExitedWithCode(1),
              "^Error: open .*/\\.velmora/creds\\.json: is a directory\n$");
}

}  // namespace
}  // namespace velmora::auth
