// The dialogues as a person at a terminal meets them: the program's three
// standard streams on a pseudo-terminal, each answer typed only once its
// question shows, Enter sent as a terminal sends it ("\r"), and the input
// left open: every answer must be taken when Enter is pressed, not when the
// input ends. The screen is checked as the terminal renders it, echo of what
// was typed included.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "cmd/settings.h"
#include "tests/e2e/login_lines.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/pty_run.h"

namespace velmora::testing {
namespace {

const std::string kDomain = cmd::settings::kSiteDomain;
const std::string kWrote = "🌎 Wrote config! Now run \"velmora deploy\" to put your site live!\n";
const std::string kCloudflareMenu =
    "🔗 Please choose an option for Cloudflare (details only stored locally)\n"
    "\t[1] Use API Token only (more secure)\n"
    "\t[2] Use API Key and Email\n";

std::string ProjectText(const std::string& public_dir, bool spa) {
  return "{\n  \"id\": \"s2\",\n  \"site\": \"shop\",\n  \"public\": \"" + public_dir +
         "\",\n  \"spa\": " + (spa ? "true" : "false") + ",\n  \"version\": 0\n}";
}

class TerminalTest : public SitesTest {
 protected:
  void SetUp() override {
    if (UnderWine()) GTEST_SKIP() << "needs a POSIX terminal; the Windows reader is typed at through a pipe";
  }

  TerminalTest() {
    service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = ""});
    service_.AddSite(kToken, {.id = "s2", .site = "shop", .cid = ""});
    // The public directories the answers name are there: init has nothing
    // to note.
    std::filesystem::create_directories(work_.path() / "public");
    std::filesystem::create_directories(work_.path() / "dist");
  }

  // Runs velmora with its three streams on one terminal, typing `script`.
  PtyResult Type(const std::vector<std::string>& args, std::vector<ScriptStep> script) {
    return RunVelmoraOnPty({.run = {.args = args, .input = "", .cwd = work_.str(), .env = env_, .script = script},
                            .stdin_on_pty = true,
                            .stdout_on_pty = true,
                            .stderr_on_pty = true});
  }

  std::string InitListing() const {
    return "🌎 Getting your sites...\n🌎 Choose a site to initialize in this directory\n\t[1] blog." + kDomain +
           "\n\t[2] shop." + kDomain + "\n";
  }

  std::filesystem::path DnslinkFile() const { return home_.path() / ".velmora" / "dnslink" / "s2.json"; }
};

// The token is a secret: the terminal does not show it as it is typed, only
// the line break of Enter, and echoes again afterwards.
TEST_F(TerminalTest, LoginTypedByHand) {
  PtyResult r = Type({"login"}, {{"🔒 Access Token: ", std::string(kToken) + "\r"},
                                 {"is logged in successfully!\n", ""}});
  EXPECT_EQ(RenderTerminal(r.terminal),
            LoginPrompt() + "\n🔐 Checking token...\n🔓 ann@example.com is logged in successfully!\n");
  EXPECT_EQ(r.terminal.find(kToken), std::string::npos) << r.terminal;
  EXPECT_TRUE(r.echo);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(service_.Requests().size(), 1u);
  EXPECT_EQ(service_.Requests()[0].body, std::string(R"({"token":")") + kToken + R"("})");
}

// An interrupt at the hidden prompt ends the program and gives the
// terminal its echo back.
TEST_F(TerminalTest, InterruptAtTheTokenPromptLeavesTheTerminalEchoing) {
  PtyResult r = Type({"login"}, {{"🔒 Access Token: ", "vm_half\x03"}});
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_TRUE(r.echo);
  EXPECT_EQ(r.terminal.find("vm_half"), std::string::npos) << r.terminal;
  EXPECT_TRUE(service_.Requests().empty());
}

// Ctrl-D at the start of a line ends a terminal's input.
TEST_F(TerminalTest, CtrlDAtThePromptIsTheEndOfTheInput) {
  PtyResult r = Type({"login"}, {{"🔒 Access Token: ", "\x04"}, {"Error: EOF\n", ""}});
  EXPECT_EQ(RenderTerminal(r.terminal), LoginPrompt() + "Error: EOF\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(TerminalTest, InitTypedOneAnswerAtATime) {
  LogIn();
  PtyResult r = Type({"init"}, {{"🌎 Enter a number: ", "2\r"},
                                {"(public) ", "\r"},
                                {"(y/N) ", "y\r"},
                                {kWrote, ""}});
  EXPECT_EQ(RenderTerminal(r.terminal),
            InitListing() + "🌎 Enter a number: 2\n" + "🌎 What do you want to set as your public directory: (public) \n" +
                "🌎 Configure as a single page app (e.g. React, Vue.js, etc.): (y/N) y\n" + kWrote);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(ProjectFile()), ProjectText("public", true));
}

// A paste of two lines reaches the terminal in one write: the first answers
// the question shown, the second waits for the next.
TEST_F(TerminalTest, TwoAnswersPastedInOneWriteFeedTwoQuestions) {
  LogIn();
  PtyResult r = Type({"init"}, {{"🌎 Enter a number: ", "2\rdist\r"}, {"(y/N) ", "\r"}, {kWrote, ""}});
  EXPECT_EQ(RenderTerminal(r.terminal),
            InitListing() + "🌎 Enter a number: 2\ndist\n" +
                "🌎 What do you want to set as your public directory: (public) "
                "🌎 Configure as a single page app (e.g. React, Vue.js, etc.): (y/N) \n" +
                kWrote);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(ProjectFile()), ProjectText("dist", false));
}

TEST_F(TerminalTest, DnslinkTypedOneAnswerAtATime) {
  LogIn();
  WriteText(ProjectFile(), ProjectText("public", false));
  const std::string domain_prompt = "🔗 Please enter the domain you would like to configure for DNSLink: ";
  struct Case {
    const char* what;
    std::vector<ScriptStep> script;
    std::string screen;
    std::string file;
  } cases[] = {
      {"token",
       {{domain_prompt, "Shop.Example.com\r"}, {"🔗 Enter a number: ", "1\r"}, {"🔗 Enter your API Token: ", "cf-tok\r"},
        {"🔗 Credentials saved!\n", ""}},
       domain_prompt + "Shop.Example.com\n" + kCloudflareMenu + "🔗 Enter a number: 1\n" +
           "🔗 Enter your API Token: \n🔗 Credentials saved!\n",
       R"({"Domain":"shop.example.com","Provider":"cloudflare","cloudflare":{"token":"cf-tok","email":"","key":""}})"},
      {"key and e-mail",
       {{domain_prompt, "shop.example.com\r"}, {"🔗 Enter a number: ", "2\r"}, {"🔗 Enter your API Key: ", "cf-key\r"},
        {"🔗 Enter your Email for Cloudflare: ", "me@example.com\r"}, {"🔗 Credentials saved!\n", ""}},
       domain_prompt + "shop.example.com\n" + kCloudflareMenu + "🔗 Enter a number: 2\n" +
           "🔗 Enter your API Key: \n🔗 Enter your Email for Cloudflare: me@example.com\n" +
           "🔗 Credentials saved!\n",
       R"({"Domain":"shop.example.com","Provider":"cloudflare","cloudflare":{"token":"","email":"me@example.com","key":"cf-key"}})"},
  };
  for (const Case& c : cases) {
    PtyResult r = Type({"dnslink", "cloudflare"}, c.script);
    EXPECT_EQ(RenderTerminal(r.terminal), c.screen) << c.what;
    // The token and the key are secrets, the e-mail address is not.
    EXPECT_EQ(r.terminal.find("cf-tok"), std::string::npos) << c.what;
    EXPECT_EQ(r.terminal.find("cf-key"), std::string::npos) << c.what;
    EXPECT_TRUE(r.echo) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(ReadText(DnslinkFile()), c.file) << c.what;
  }
}

}  // namespace
}  // namespace velmora::testing
