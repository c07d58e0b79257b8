// `dnslink cloudflare` as the user meets it: the login and project checks,
// the answers piped in one block, the domain tests on the raw answer, the
// menu, and the DNSLink file written whole with permission bits 0600.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

// {"uid":"u1","email":"me@example.com","displayName":"Me","accessToken":"vm_x"}
constexpr const char* kCreds =
    "eyJ1aWQiOiJ1MSIsImVtYWlsIjoibWVAZXhhbXBsZS5jb20iLCJkaXNwbGF5TmFtZSI6Ik1lIiwiYWNjZXNzVG9rZW4iOiJ2bV94In0=";
// The project id s1 makes DnslinkFile() name s1.json; the file is pretty-printed to show that
// layout does not matter to the reader.
constexpr const char* kProject =
    "{\n  \"id\": \"s1\",\n  \"site\": \"blog\",\n  \"public\": \"public\",\n  \"spa\": false,\n  \"version\": 0\n}";

const std::string kDomainPrompt = "🔗 Please enter the domain you would like to configure for DNSLink: ";
const std::string kMenu =
    "🔗 Please choose an option for Cloudflare (details only stored locally)\n"
    "\t[1] Use API Token only (more secure)\n"
    "\t[2] Use API Key and Email\n";
const std::string kNumberPrompt = "🔗 Enter a number: ";
const std::string kTokenPrompt = "🔗 Enter your API Token: ";
const std::string kKeyPrompt = "🔗 Enter your API Key: ";
const std::string kEmailPrompt = "🔗 Enter your Email for Cloudflare: ";
const std::string kSaved = "🔗 Credentials saved!\n";
const std::string kInvalidDomain = "❌ Invalid domain\n";
const std::string kSchemeGiven = "❌ Please enter domain only. (Don't include http:// or https://\n";
const std::string kInvalidOption = "❌ Invalid option\n";

// Prompts end without a newline and answers are not echoed, so the full output of a run is the
// prompts back to back, then the saved line.
const std::string kTokenRun = kDomainPrompt + kMenu + kNumberPrompt + kTokenPrompt + kSaved;
const std::string kKeyRun = kDomainPrompt + kMenu + kNumberPrompt + kKeyPrompt + kEmailPrompt + kSaved;
// Each case writes this file first, so a failed run can be shown to leave it byte for byte intact.
const std::string kOldFile = R"({"Domain":"old.example","Provider":"cloudflare","cloudflare":{"token":"old","email":"","key":""}})";

// These give the exact bytes expected on disk: compact JSON, key order Domain, Provider,
// cloudflare, and the other mode's fields written as empty strings.
std::string TokenFile(const std::string& domain, const std::string& token) {
  return R"({"Domain":")" + domain + R"(","Provider":"cloudflare","cloudflare":{"token":")" + token +
         R"(","email":"","key":""}})";
}

std::string KeyFile(const std::string& domain, const std::string& key, const std::string& email) {
  return R"({"Domain":")" + domain + R"(","Provider":"cloudflare","cloudflare":{"token":"","email":")" + email +
         R"(","key":")" + key + R"("}})";
}

class DnslinkTest : public ::testing::Test {
 protected:
  void LogIn() { WriteText(home_.path() / ".velmora" / "creds.json", kCreds); }
  void WriteProject() { WriteText(work_.path() / "velmora.config.json", kProject); }
  std::filesystem::path DnslinkFile() const { return home_.path() / ".velmora" / "dnslink" / "s1.json"; }

  // Answers reach the binary on stdin in one block; extra words are appended after "dnslink
  // cloudflare".
  RunResult Dnslink(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"dnslink", "cloudflare"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunVelmora({.args = args, .input = input, .cwd = work_.str(), .env = UserEnv(home_.str())});
  }

  TempDir home_;
  TempDir work_;
};

// The login check comes before the domain prompt, and the dnslink directory is not even created.
TEST_F(DnslinkTest, LoggedOutStopsBeforeAnyQuestion) {
  WriteProject();
  RunResult r = Dnslink("example.com\n1\ntok\n");
  EXPECT_EQ(r.out, "❌ You are not logged in. Please login to continue\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(DnslinkFile().parent_path()));
}

// The cases run in order, and the first relies on no project file having been written yet. Either
// failure adds the line about needing velmora.config.json.
TEST_F(DnslinkTest, NeedsAReadableProjectFile) {
  LogIn();
  struct Case {
    const char* project;  // nullptr: no project file
    std::string first_line;
  };
  const Case cases[] = {
      {nullptr, "❌ Could not read \"velmora.config.json\" file\n"},
      {"{not json", "❌ \"velmora.config.json\" file is corrupt. Please rerun \"velmora init\"\n"},
  };
  for (const Case& c : cases) {
    if (c.project != nullptr) WriteText(work_.path() / "velmora.config.json", c.project);
    RunResult r = Dnslink("example.com\n1\ntok\n");
    EXPECT_EQ(r.out, c.first_line + "❌ Needs to be ran in a directory with \"velmora.config.json\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(DnslinkFile()));
  }
}

TEST_F(DnslinkTest, TestsTheDomainAsTyped) {
  LogIn();
  WriteProject();
  struct Case {
    std::string input;
    std::string out;
    std::string file;  // "" when the earlier file must stay
  };
  const Case cases[] = {
      {"localhost\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"\n", kDomainPrompt + kInvalidDomain, ""},
      {"https://example.com\n1\ntok\n", kDomainPrompt + kSchemeGiven, ""},
      {"http://example.com\n1\ntok\n", kDomainPrompt + kSchemeGiven, ""},
      {"http:example.com\n1\ntok\n", kDomainPrompt + kSchemeGiven, ""},
      // A scheme in any letter case, blanks before it or not.
      {"HTTPS://example.com\n1\ntok\n", kDomainPrompt + kSchemeGiven, ""},
      {" https://example.com\n1\ntok\n", kDomainPrompt + kSchemeGiven, ""},
      {"Http://example.com\n1\ntok\n", kDomainPrompt + kSchemeGiven, ""},
      // Names DNS cannot hold, which would fail only at the next deploy.
      {"_dnslink.\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"example.org:443\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"exa mple.org\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"*.example.org\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"example..org\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"-blog.example.org\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"ftp://example.org\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {std::string(64, 'a') + ".example.org\n1\ntok\n", kDomainPrompt + kInvalidDomain, ""},
      {"example.com\n1\ntok\n", kTokenRun, TokenFile("example.com", "tok")},
      // An internationalised name is checked in its ASCII form and kept as typed.
      {"B\xc3\xbc" "cher.example\n1\ntok\n", kTokenRun, TokenFile("b\xc3\xbc" "cher.example", "tok")},
      {std::string(63, 'a') + ".example.org\n1\ntok\n", kTokenRun, TokenFile(std::string(63, 'a') + ".example.org", "tok")},
  };
  for (const Case& c : cases) {
    WriteText(DnslinkFile(), kOldFile);
    RunResult r = Dnslink(c.input);
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, "") << c.input;
    // An empty expected file marks a refused case, which must exit 1 and leave kOldFile in place.
    EXPECT_EQ(r.status, c.file.empty() ? 1 : 0) << c.input;
    EXPECT_EQ(ReadText(DnslinkFile()), c.file.empty() ? kOldFile : c.file) << c.input;
  }
}

// The domain is kept as DNS means it, whatever way it was typed.
TEST_F(DnslinkTest, StoresTheDomainAsDnsMeansIt) {
  LogIn();
  WriteProject();
  // Letter case is lowered, trailing dots, blanks and CR are removed, and a leading _dnslink.
  // label is dropped before storing.
  const std::pair<std::string, std::string> cases[] = {
      {"Example.COM\n", "example.com"},
      {"example.com.\r\n", "example.com"},
      {" _dnslink.Blog.example.com. \n", "blog.example.com"},
  };
  for (const auto& [typed, domain] : cases) {
    RunResult r = Dnslink(typed + "1\ntok\n");
    EXPECT_EQ(r.out, kTokenRun) << typed;
    EXPECT_EQ(ReadText(DnslinkFile()), TokenFile(domain, "tok")) << typed;
  }
}

TEST_F(DnslinkTest, ReadsTheMenuNumberTrimmedAndSigned) {
  LogIn();
  WriteProject();
  struct Case {
    std::string number;
    std::string out;
    std::string file;  // "" when the earlier file must stay
  };
  // The number is trimmed of blanks, tabs and CR, and a leading + or 0 is accepted. Zero, 3,
  // negative numbers, words, an empty line and two numbers all give "Invalid option". The answers
  // c1 and c2 fill the token, or the key and then the email.
  const Case cases[] = {
      {"1", kTokenRun, TokenFile("example.com", "c1")},
      {"+1", kTokenRun, TokenFile("example.com", "c1")},
      {"2", kKeyRun, KeyFile("example.com", "c1", "c2")},
      {" 2 ", kKeyRun, KeyFile("example.com", "c1", "c2")},
      {"\t02\r", kKeyRun, KeyFile("example.com", "c1", "c2")},
      {"0", kDomainPrompt + kMenu + kNumberPrompt + kInvalidOption, ""},
      {"3", kDomainPrompt + kMenu + kNumberPrompt + kInvalidOption, ""},
      {"-1", kDomainPrompt + kMenu + kNumberPrompt + kInvalidOption, ""},
      {"two", kDomainPrompt + kMenu + kNumberPrompt + kInvalidOption, ""},
      {"", kDomainPrompt + kMenu + kNumberPrompt + kInvalidOption, ""},
      {"1 2", kDomainPrompt + kMenu + kNumberPrompt + kInvalidOption, ""},
  };
  for (const Case& c : cases) {
    WriteText(DnslinkFile(), kOldFile);
    RunResult r = Dnslink("example.com\n" + c.number + "\nc1\nc2\n");
    EXPECT_EQ(r.out, c.out) << "[" << c.number << "]";
    EXPECT_EQ(r.status, c.file.empty() ? 1 : 0) << "[" << c.number << "]";
    EXPECT_EQ(ReadText(DnslinkFile()), c.file.empty() ? kOldFile : c.file) << "[" << c.number << "]";
  }
}

TEST_F(DnslinkTest, WritesEachModesFileByteForByteWithMode0600) {
  LogIn();
  WriteProject();
  struct Case {
    std::string input;
    std::string out;
    std::string file;
  };
  const Case cases[] = {
      {"  example.com \r\n1\r\n tok-1\t\r\n", kTokenRun, TokenFile("example.com", "tok-1")},
      {"www.example.com\n2\nkey-1\nme@example.com\n", kKeyRun, KeyFile("www.example.com", "key-1", "me@example.com")},
      {"example.com\n1\n\n", kTokenRun, TokenFile("example.com", "")},
      {"example.com\n2\n\n\n", kKeyRun, KeyFile("example.com", "", "")},
      {"a-b.example\n1\nt<b>&c\n", kTokenRun, TokenFile("a-b.example", "t\\u003cb\\u003e\\u0026c")},
  };
  for (const Case& c : cases) {
    // Removing the file first means each run creates it, and its mode bits are checked only where
    // the platform writes them.
    std::filesystem::remove(DnslinkFile());
    RunResult r = Dnslink(c.input, {"ignored", "words"});
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, "") << c.input;
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(ReadText(DnslinkFile()), c.file) << c.input;
    if (WritesModeBits()) { EXPECT_EQ(ModeBits(DnslinkFile()), 0600u) << c.input; }
  }
}

TEST_F(DnslinkTest, ASecondRunReplacesTheFileWhole) {
  LogIn();
  WriteProject();
  // The second record is shorter than the first, so a leftover tail in the file would show if the
  // file were not replaced whole.
  ASSERT_EQ(Dnslink("example.com\n1\na-very-long-token-that-is-longer-than-the-next-record\n").out, kTokenRun);
  RunResult r = Dnslink("example.com\n2\nk\nme@example.com\n");
  EXPECT_EQ(r.out, kKeyRun);
  EXPECT_EQ(ReadText(DnslinkFile()), KeyFile("example.com", "k", "me@example.com"));
}

TEST_F(DnslinkTest, NarrowsAWiderEarlierFileTo0600) {
  LogIn();
  WriteProject();
  WriteText(DnslinkFile(), kOldFile);
  // A file left wider than 0600 by an earlier write must be narrowed when it is replaced.
  std::filesystem::permissions(DnslinkFile(), std::filesystem::perms(0644));
  EXPECT_EQ(Dnslink("example.com\n1\ntok\n").out, kTokenRun);
  EXPECT_EQ(ReadText(DnslinkFile()), TokenFile("example.com", "tok"));
  if (WritesModeBits()) { EXPECT_EQ(ModeBits(DnslinkFile()), 0600u); }
}

TEST_F(DnslinkTest, InputEndingEarlyTakesTheErrorExitAndKeepsTheEarlierFile) {
  LogIn();
  WriteProject();
  struct Case {
    std::string input;
    std::string out;
  };
  // Output stops at the last prompt printed. An answer without its closing newline, as with
  // "example.com" or "tok", still ends in EOF, and a key with no email line fails at the email
  // prompt.
  const Case cases[] = {
      {"", kDomainPrompt},
      {"example.com", kDomainPrompt},
      {"example.com\n", kDomainPrompt + kMenu + kNumberPrompt},
      {"example.com\n1\n", kDomainPrompt + kMenu + kNumberPrompt + kTokenPrompt},
      {"example.com\n1\ntok", kDomainPrompt + kMenu + kNumberPrompt + kTokenPrompt},
      {"example.com\n2\nkey\n", kDomainPrompt + kMenu + kNumberPrompt + kKeyPrompt + kEmailPrompt},
  };
  for (const Case& c : cases) {
    WriteText(DnslinkFile(), kOldFile);
    RunResult r = Dnslink(c.input);
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, "Error: EOF\n") << c.input;
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(ReadText(DnslinkFile()), kOldFile) << c.input;
  }
}

TEST_F(DnslinkTest, AnUnwritableFileTakesTheErrorExit) {
  LogIn();
  WriteProject();
  // Every prompt is answered, but the saved line never appears; the write error goes to stderr
  // behind "Error: ".
  std::filesystem::create_directories(DnslinkFile());  // a directory where the file should go
  RunResult r = Dnslink("example.com\n1\ntok\n");
  EXPECT_EQ(r.out, kDomainPrompt + kMenu + kNumberPrompt + kTokenPrompt);
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace velmora::testing
