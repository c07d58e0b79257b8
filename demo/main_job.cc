// The main job, start to finish, against velmora-service run here: the
// service gets a demo user and two sites through its own commands; the user
// logs in, binds a copy of the example site to one of the sites, stores
// Cloudflare credentials for its DNSLink record, and deploys. Every line
// the user would see is shown; last come what the service now holds for the
// site (its root and its pin, read back through `velmora-service site list`),
// the DNSLink record Cloudflare now has, and the site answering through the
// service's gateway, with its address.
//
// Nothing here leaves 127.0.0.1: the service runs on a free port over a
// temporary data directory, Cloudflare is the local stand-in of
// tests/support, and the real velmora binary is pointed at both through its
// VELMORA_*_URL overrides. Everything started here is stopped at the end.
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/fake_cloudflare.h"
#include "tests/support/run_binary.h"
#include "tests/support/service_process.h"

namespace velmora::testing {
namespace {

constexpr const char* kCloudflareToken = "cf-demo-token";
constexpr const char* kDomain = "blog.example.org";

struct Step {
  const char* shown;  // how the user ran it
  std::vector<std::string> args;
  std::string input;
};

// Runs an admin command of the service, shown as typed; its output, less
// its line break, or nothing when it failed.
std::optional<std::string> Admin(const std::filesystem::path& data, const std::string& shown,
                                 const std::vector<std::string>& args) {
  std::cout << "\n$ velmora-service --data \"$DATA\" " << shown << "\n";
  RunResult r = RunService(data, args);
  std::cout << r.out << std::flush;
  std::cerr << r.err << std::flush;
  if (r.status != 0) return std::nullopt;
  return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

int RunMainJob() {
  TempDir root;
  const std::filesystem::path data = root.path() / "data";
  std::cout << "The service's data directory (DATA) is " << data.string() << "\n";
  std::optional<std::string> token =
      Admin(data, "user add demo@velmora.example --name \"Demo User\"     # prints DEMO_TOKEN",
            {"user", "add", "demo@velmora.example", "--name", "Demo User"});
  if (!token || !Admin(data, "site add demo@velmora.example blog", {"site", "add", "demo@velmora.example", "blog"}) ||
      !Admin(data, "site add demo@velmora.example docs", {"site", "add", "demo@velmora.example", "docs"})) {
    return 1;
  }
  std::cout << "\n$ velmora-service --data \"$DATA\" serve --listen 127.0.0.1:0 &\n";
  std::unique_ptr<ServiceProcess> service = std::make_unique<ServiceProcess>(data);
  std::cout << "listening on " << service->url() << "\n";

  FakeCloudflare cloudflare;
  cloudflare.AllowToken(kCloudflareToken);
  std::string zone = cloudflare.AddZone("example.org");

  TempDir home;
  TempDir work;
  // The example is a project as the README's walkthrough has it: its files
  // in `public`, init's default answer.
  std::filesystem::copy(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples" / "site", work.path(),
                        std::filesystem::copy_options::recursive);

  std::map<std::string, std::string> env = ServiceEnv(home.str(), *service);
  env["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();
  // The service's own addresses in velmora's lines: its sites under
  // localhost:PORT, its "console" (where tokens come from) at its address.
  const std::string site_domain = "localhost:" + std::to_string(service->port());
  env["VELMORA_SITE_DOMAIN"] = site_domain;
  env["VELMORA_CONSOLE_URL"] = service->url();

  std::cout << "\nvelmora talks to the service at " << service->url() << " (VELMORA_API_URL and VELMORA_UPLOAD_URL)"
            << " and to the local Cloudflare at " << cloudflare.url() << "\nIts lines name the service's sites under "
            << site_domain << " (VELMORA_SITE_DOMAIN) and its tokens at " << service->url()
            << " (VELMORA_CONSOLE_URL)\nA copy of examples/site is in " << work.str() << "\n";

  const Step steps[] = {
      {"printf '%s\\n' \"$DEMO_TOKEN\" | velmora login", {"login"}, *token + "\n"},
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

  std::optional<std::string> sites = Admin(data, "site list", {"site", "list"});
  // The line of site blog, which init's first choice bound.
  std::size_t at = sites ? sites->find("\nblog\t") : std::string::npos;
  std::string line = at == std::string::npos ? "" : sites->substr(at + 1, sites->find('\n', at + 1) - at - 1);
  bool deployed = line.find("\tbafy") != std::string::npos && line.find("(pinned ") != std::string::npos;
  if (!deployed) std::cout << "The service holds no root for site blog.\n";
  bool found = false;
  for (const FakeDnsRecord& record : cloudflare.Records(zone)) {
    std::cout << "Cloudflare now has: " << record.name << " " << record.type << " \"" << record.content
              << "\"\n";
    found = true;
  }
  if (!found) std::cout << "Cloudflare has no DNSLink record.\n";

  // The deployed site through the service's gateway, as a browser asks for
  // it: every *.localhost name is the loopback address.
  const std::string site_url = "http://blog.localhost:" + std::to_string(service->port()) + "/";
  std::cout << "\n$ curl " << site_url << "\n";
  httplib::Client client(service->url());
  httplib::Result page = client.Get("/", {{"Host", "blog.localhost:" + std::to_string(service->port())}});
  const std::string index = ReadText(work.path() / "public" / "index.html");
  const bool served = page && page->status == 200 && page->body == index;
  std::cout << (served ? "The gateway answers with the site's index.html (" + std::to_string(index.size()) + " bytes).\n"
                       : "The gateway does not answer with the site's index.html.\n");
  // The live line says https://, as it is behind a TLS proxy; served as
  // here, without one, the site is at http://.
  std::cout << "\nThe live line names https://blog." << site_domain
            << " (right behind a TLS proxy); without one, as here:\n🌎 The site: " << site_url << "\n"
            << std::flush;
  if (isatty(STDIN_FILENO)) {
    std::cerr << "(open it in a browser; press Enter to stop velmora-service)\n";
    std::string ignored;
    std::getline(std::cin, ignored);
  }
  const int ended = service->Signal(SIGTERM);
  if (ended != 0) std::cout << "velmora-service ended with status " << ended << "\n";
  return deployed && found && served && ended == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velmora::testing

int main() { return velmora::testing::RunMainJob(); }
