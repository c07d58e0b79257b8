// The main job, start to finish, against the local fakes: a user logs in,
// binds a copy of the example site to one of their sites, stores Cloudflare
// credentials for its DNSLink record, and deploys. Every line the user would
// see is shown; last come the root CID the service now holds for the site
// and the DNSLink record Cloudflare now has.
//
// Nothing here leaves 127.0.0.1: the service and Cloudflare are the fakes of
// tests/support, and the real velmora binary is pointed at them through its
// VELMORA_*_URL overrides.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/support/fake_cloudflare.h"
#include "tests/support/fake_service.h"
#include "tests/support/run_binary.h"

namespace velmora::testing {
namespace {

constexpr const char* kDemoToken = "vm_DEMO0000000000000000000";
constexpr const char* kCloudflareToken = "cf-demo-token";
constexpr const char* kDomain = "blog.example.org";

struct Step {
  const char* shown;  // how the user ran it
  std::vector<std::string> args;
  std::string input;
};

int RunMainJob() {
  FakeService service;
  service.AddUser({.token = kDemoToken, .uid = "u-demo", .email = "demo@velmora.example",
                   .display_name = "Demo User", .access_token = ""});
  service.AddSite(kDemoToken, {.id = "site-hello", .site = "hello", .cid = ""});
  service.AddSite(kDemoToken, {.id = "site-docs", .site = "docs", .cid = ""});

  FakeCloudflare cloudflare;
  cloudflare.AllowToken(kCloudflareToken);
  std::string zone = cloudflare.AddZone("example.org");

  TempDir home;
  TempDir work;
  std::filesystem::copy(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples" / "site",
                        work.path() / "public", std::filesystem::copy_options::recursive);

  std::map<std::string, std::string> env = ServiceEnv(home.str(), service);
  env["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();

  std::cout << "Local service at " << service.url() << ", local Cloudflare at " << cloudflare.url()
            << "\nA copy of examples/site is in " << work.str() << "/public\n";

  const Step steps[] = {
      {"printf '%s\\n' \"$DEMO_TOKEN\" | velmora login", {"login"}, std::string(kDemoToken) + "\n"},
      {"velmora whoami", {"whoami"}, ""},
      {"printf '1\\n\\nn\\n' | velmora init      # site 1, default public directory, not a single-page app",
       {"init"}, "1\n\nn\n"},
      {"printf 'blog.example.org\\n1\\n%s\\n' \"$CF_TOKEN\" | velmora dnslink cloudflare",
       {"dnslink", "cloudflare"}, std::string(kDomain) + "\n1\n" + kCloudflareToken + "\n"},
      {"velmora deploy", {"deploy"}, ""},
  };
  for (const Step& step : steps) {
    std::cout << "\n$ " << step.shown << "\n" << std::flush;
    RunResult r = RunVelmora({.args = step.args, .input = step.input, .cwd = work.str(), .env = env});
    std::cout << r.out;
    if (!r.out.empty() && r.out.back() != '\n') std::cout << "\n";
    std::cerr << r.err << std::flush;
    if (r.status != 0) {
      std::cout << "(exit status " << r.status << ")\n";
      return 1;
    }
  }

  std::string cid;
  for (const FakeSite& site : service.Sites(kDemoToken)) {
    if (site.id == "site-hello") cid = site.cid;
  }
  std::cout << "\nThe service now holds, for site hello: " << (cid.empty() ? "(no root CID)" : cid) << "\n";
  bool found = false;
  for (const FakeDnsRecord& record : cloudflare.Records(zone)) {
    std::cout << "Cloudflare now has: " << record.name << " " << record.type << " \"" << record.content
              << "\"\n";
    found = true;
  }
  if (!found) std::cout << "Cloudflare has no DNSLink record.\n";
  return cid.empty() || !found ? 1 : 0;
}

}  // namespace
}  // namespace velmora::testing

int main() { return velmora::testing::RunMainJob(); }
