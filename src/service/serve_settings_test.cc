/*
 * Tests serve's settings: the parsing of listen addresses, the defaults and a mix of set flags,
 * the refusal of out-of-range values, and that the usage text names every flag together with the
 * real default of each limit.
 */
#include "service/serve_settings.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace velmora::service {
namespace {

// EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function returning void.
base::Result<ServeSettings> Read(const std::vector<std::string>& args) {
  base::Result<CommandLine> line = ParseCommandLine(args);
  EXPECT_TRUE(line.ok());
  return ReadServeSettings(*line);
}

TEST(ServeSettingsTest, ListenAddresses) {
  struct Case {
    std::string text;
    std::string host;
    int port;
    // Url takes the bound port, not the parsed one, so "localhost:0" still yields a usable URL;
    // IPv6 hosts come out in brackets.
    std::string url;  // for the bound port 80
  } cases[] = {
      {"127.0.0.1:8787", "127.0.0.1", 8787, "http://127.0.0.1:80"},
      {"localhost:0", "localhost", 0, "http://localhost:80"},
      {"[::1]:8787", "::1", 8787, "http://[::1]:80"},
      {"[::]:65535", "::", 65535, "http://[::]:80"},
      {"[fe80::1%lo]:1", "fe80::1%lo", 1, "http://[fe80::1%lo]:80"},
  };
  for (const Case& c : cases) {
    base::Result<ListenAddress> address = ParseListenAddress(c.text);
    ASSERT_TRUE(address.ok()) << c.text;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->Url(80), c.url);
  }
  // Covers a missing port or host, ports out of range or not digits, an unbracketed IPv6 address,
  // and malformed brackets. All of them give the same message.
  for (const char* bad : {"127.0.0.1", ":80", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:8x",
                          "::1:80", "[::1]", "[::1]80", "[]:80", "[::1:80", "a]:80"}) {
    base::Result<ListenAddress> address = ParseListenAddress(bad);
    ASSERT_FALSE(address.ok()) << bad;
    EXPECT_EQ(address.error().message(),
              "invalid listen address \"" + std::string(bad) + "\" (want ADDR:PORT, e.g. 127.0.0.1:8787)");
  }
}

TEST(ServeSettingsTest, DefaultsAndFlags) {
  base::Result<ServeSettings> defaults = Read({"serve"});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->listen.host, "127.0.0.1");
  EXPECT_EQ(defaults->listen.port, 8787);
  ASSERT_TRUE(defaults->admin_listen.has_value());
  EXPECT_EQ(defaults->admin_listen->Url(8788), "http://127.0.0.1:8788");
  EXPECT_EQ(defaults->site_domain, "localhost");
  EXPECT_EQ(defaults->gc_interval, std::chrono::hours(1));
  EXPECT_FALSE(defaults->default_quota.has_value());
  EXPECT_EQ(defaults->access_log, "");
  EXPECT_TRUE(defaults->trusted_proxies.empty());
  // Each limit given no flag must equal a default-constructed server::Limits, which shows that
  // reading leaves untouched limits alone.
  for (const NumberFlag& flag : NumberFlags()) {
    EXPECT_EQ(flag.get(defaults->limits), flag.get(server::Limits{})) << flag.name;
  }

  // Mixes the "--flag=value" and "--flag value" forms, a mixed-case domain, and proxies with
  // spaces and upper-case hex.
  base::Result<ServeSettings> set =
      Read({"serve", "--site-domain", "Sites.Example", "--idle-timeout=3", "--upload-slots", "2", "--grace", "0",
            "--max-header-bytes", "2048", "--trusted-proxy", "127.0.0.1, ::FFFF:10.0.0.1,2001:DB8::1",
            "--admin-listen", "off", "--gc-interval", "off", "--default-quota", "1G"});
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_EQ(set->site_domain, "sites.example");
  EXPECT_FALSE(set->admin_listen.has_value());
  EXPECT_EQ(set->gc_interval, std::chrono::seconds(0));
  // "1G" parses as 2^30, a binary unit.
  EXPECT_EQ(set->default_quota, std::int64_t{1} << 30);
  EXPECT_EQ(set->limits.idle_timeout, std::chrono::seconds(3));
  EXPECT_EQ(set->limits.upload_slots, 2);
  EXPECT_EQ(set->limits.grace, std::chrono::seconds(0));
  EXPECT_EQ(set->limits.max_header_bytes, 2048u);
  // Canonical forms: the IPv4-mapped address becomes plain IPv4, and the IPv6 hex is lower-cased.
  EXPECT_EQ(set->trusted_proxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.1", "2001:db8::1"}));
}

TEST(ServeSettingsTest, ValuesOutOfRangeAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--idle-timeout", "0"}, "invalid --idle-timeout \"0\" (want a whole number from 1 to 86400)"},
      {{"--grace", "-1"}, "invalid --grace \"-1\" (want a whole number from 0 to 86400)"},
      {{"--upload-slots", "1025"}, "invalid --upload-slots \"1025\" (want a whole number from 1 to 1024)"},
      {{"--max-request-line", "8k"}, "invalid --max-request-line \"8k\" (want a whole number from 256 to 1048576)"},
      {{"--header-budget", ""}, "invalid --header-budget \"\" (want a whole number from 1048576 to 17179869184)"},
      {{"--trusted-proxy", "127.0.0.1,"}, "invalid --trusted-proxy \"127.0.0.1,\" (want IP addresses, separated by commas)"},
      {{"--trusted-proxy", "proxy"}, "invalid --trusted-proxy \"proxy\" (want IP addresses, separated by commas)"},
  };
  // Each case gets "serve" in front. The "8k" case shows that numeric limits take no unit suffix,
  // although --default-quota does.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"serve"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    base::Result<ServeSettings> settings = Read(args);
    ASSERT_FALSE(settings.ok()) << c.error;
    EXPECT_EQ(settings.error().message(), c.error);
  }
}

// The usage text (and the man page made from it) names each flag of serve,
// each limit with the default the server really has.
TEST(ServeSettingsTest, TheUsageTextSaysEachDefault) {
  const std::string usage = kUsage;
  // Flag names are searched for only after the "Flags of serve:" heading.
  const std::string flags = usage.substr(usage.find("\nFlags of serve:\n"));
  for (const std::string& name : ServeFlagNames()) {
    // The trailing space makes sure a flag whose name starts another flag's name is not counted as
    // found.
    EXPECT_NE(flags.find("\n  --" + name + " "), std::string::npos) << name;
  }
  for (const NumberFlag& flag : NumberFlags()) {
    std::smatch match;
    // Matches an indented line holding the flag, an upper-case value name, some text, and
    // "(default N)" at the end of the line. This regex searches the whole usage text.
    const std::regex line("\\n  --" + std::string(flag.name) + " [A-Z]+ +[^\\n]*\\(default ([0-9]+)\\)\\n");
    ASSERT_TRUE(std::regex_search(usage, match, line)) << flag.name;
    // Compared with Limits{}, so changing a default in server::Limits without updating the text
    // fails here.
    EXPECT_EQ(match[1].str(), std::to_string(flag.get(server::Limits{}))) << flag.name;
  }
}

}  // namespace
}  // namespace velmora::service
