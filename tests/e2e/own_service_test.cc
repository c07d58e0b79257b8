// Against one's own service, velmora's lines name that service: the site
// domain and the console address are read at run time, like the base
// addresses, and reach the login prompt, the help texts, init's list and
// its pointer to the console, and deploy's live line. On the fake service
// and on velmora-service.
#include <gtest/gtest.h>

#include <string>

#include "cmd/settings.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"

namespace velmora::testing {
namespace {

class OwnService : public OnBothTest {
 protected:
  OwnService() {
    env_["VELMORA_SITE_DOMAIN"] = "localhost:8787";
    env_["VELMORA_CONSOLE_URL"] = "http://127.0.0.1:8787/";  // a trailing "/" as people write it
  }
};
VELMORA_ON_BOTH_BACKENDS(OwnService);

TEST_P(OwnService, EveryLineNamesTheServiceOfTheEnvironment) {
  const std::string console = "http://127.0.0.1:8787";
  RunResult help = Velmora({"init", "--help"});
  EXPECT_TRUE(help.out.starts_with("Will initialize a project. You can create new projects at " + console +
                                   "/projects\n"))
      << help.out;
  RunResult login = Velmora({"login"}, user_.token + "\n");
  EXPECT_TRUE(login.out.starts_with("🔒 Please enter your Velmora access token from " + console + "/tokens. ("))
      << login.out;
  EXPECT_EQ(login.status, 0);

  RunResult none = Velmora({"init"});
  EXPECT_EQ(none.out, "🌎 Getting your sites...\n🌎 You haven't created any sites! Go to " + console +
                          "/sites to create one!\n");

  const std::string id = backend_->AddSite(user_, {.id = "s1", .site = "blog", .cid = ""});
  WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  RunResult init = Velmora({"init"}, "1\n\nn\n");
  EXPECT_TRUE(init.out.starts_with("🌎 Getting your sites...\n🌎 Choose a site to initialize in this directory\n"
                                   "\t[1] blog.localhost:8787\n"))
      << init.out;
  EXPECT_EQ(init.status, 0);
  RunResult deploy = Velmora({"deploy"});
  EXPECT_EQ(deploy.out, "🌎 Deploying blog (" + id + ")...\n" + PinOutput(RootCid(deploy.out), kUploaded) +
                            "🌎 Site now live at https://blog.localhost:8787\n");
  EXPECT_EQ(deploy.status, 0);

  // Unset or empty, the build's own settings hold.
  env_["VELMORA_SITE_DOMAIN"] = "";
  env_.erase("VELMORA_CONSOLE_URL");
  EXPECT_TRUE(Velmora({"deploy"}).out.ends_with(std::string("🌎 Site now live at https://blog.") +
                                                cmd::settings::kSiteDomain + "\n"));
  EXPECT_TRUE(Velmora({"init", "--help"}).out.starts_with(
      std::string("Will initialize a project. You can create new projects at ") + cmd::settings::kConsoleUrl));
}

}  // namespace
}  // namespace velmora::testing
