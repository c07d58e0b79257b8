// velmora-service's own commands as an administrator meets them: their
// output and their one-line errors with exit status 1 on each store, the
// data directory's default, and serve's start and clean end.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>

#include "tests/e2e/temp_store.h"
#include "tests/support/service_process.h"

namespace velmora::testing {
namespace {

// Each test gets a fresh root directory and, for the store kind given as its parameter, a store
// placed under root/data; Run passes that store's location and the arguments to the service
// binary.
class ServiceAdmin : public ::testing::TestWithParam<StoreKind> {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunService(store_.where(), args); }
  TempDir root_;
  // Members are built in declaration order, so root_ must stay above store_: the store's path is
  // taken from root_ while store_ is being constructed.
  TempStore store_{GetParam(), root_.path() / "data"};
};
VELMORA_SERVICE_ON_BOTH_STORES(ServiceAdmin);

// What only a data directory has.
class ServiceDataDir : public ::testing::Test {
 protected:
  // Only a path: nothing in this fixture creates the directory, so each test starts with it
  // absent.
  std::filesystem::path data() const { return root_.path() / "data"; }
  TempDir root_;
};

TEST_P(ServiceAdmin, UsersAndSitesAreAddedAndListed) {
  RunResult added = Run({"user", "add", "ann@example.com", "--name", "Ann Lee"});
  EXPECT_TRUE(std::regex_match(added.out, std::regex("vm_[A-Za-z0-9]{22}\n"))) << added.out;
  EXPECT_EQ(added.status, 0);
  RunResult token = Run({"user", "token", "ann@example.com"});
  EXPECT_TRUE(std::regex_match(token.out, std::regex("vm_[A-Za-z0-9]{22}\n"))) << token.out;
  // A second `user token` issues a new token and does not repeat the one `user add` printed.
  EXPECT_NE(token.out, added.out);
  RunResult site = Run({"site", "add", "ann@example.com", "blog"});
  EXPECT_TRUE(std::regex_match(site.out, std::regex("s_[A-Za-z0-9]{16}\n"))) << site.out;

  RunResult users = Run({"user", "list"});
  EXPECT_TRUE(std::regex_match(
      users.out, std::regex("EMAIL\tNAME\tUID\tUSED\tQUOTA\nann@example.com\tAnn Lee\tu_[A-Za-z0-9]{16}\t0\t-\n")))
      << users.out;
  RunResult sites = Run({"site", "list"});
  // site.out ends in a newline, so substr drops its last character to get the bare id: for "s_"
  // plus 16 characters and "\n" (19 bytes), the first 18 are kept.
  EXPECT_EQ(sites.out, "SITE\tID\tOWNER\tROOT\tPIN\tDOMAINS\nblog\t" + site.out.substr(0, site.out.size() - 1) +
                           "\tann@example.com\t-\t-\t-\n");
  // Checked only where mode bits are written and the store is not PostgreSQL.
  if (WritesModeBits() && !store_.where().postgresql()) { EXPECT_EQ(ModeBits(store_.where().data_dir), 0700u); }
}

TEST_P(ServiceAdmin, FailuresAreOneLineWithStatusOne) {
  ASSERT_EQ(Run({"user", "add", "ann@example.com"}).status, 0);
  ASSERT_EQ(Run({"site", "add", "ann@example.com", "blog"}).status, 0);
  // Each case runs against the one user and one site added above, so the duplicate and "taken"
  // errors depend on those two calls succeeding.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"user", "add", "ann@example.com"}, "Error: a user with this email exists\n"},
      {{"user", "token", "bob@example.com"}, "Error: unknown user\n"},
      {{"site", "add", "bob@example.com", "docs"}, "Error: unknown user\n"},
      {{"site", "add", "ann@example.com", "blog"}, "Error: site name taken\n"},
      {{"site", "add", "ann@example.com", "Blog"},
       "Error: invalid site name: use lower-case letters, digits and hyphens (at most 63, no hyphen at either "
       "end)\n"},
      {{"user", "add", "not-an-email"},
       "Error: invalid email: want one @ and a domain with a dot, without blanks or control characters\n"},
      {{"site"}, "Error: unknown command or wrong operands: \"site\" (see velmora-service --help)\n"},
      {{}, "Error: no command (see velmora-service --help)\n"},
      {{"user", "list", "--colour"}, "Error: unknown flag: --colour\n"},
      {{"serve", "--listen"}, "Error: flag needs a value: --listen\n"},
      {{"serve", "--listen", "127.0.0.1"},
       "Error: invalid listen address \"127.0.0.1\" (want ADDR:PORT, e.g. 127.0.0.1:8787)\n"},
      {{"serve", "--listen", "127.0.0.1:70000"},
       "Error: invalid listen address \"127.0.0.1:70000\" (want ADDR:PORT, e.g. 127.0.0.1:8787)\n"},
  };
  // Each failure must leave standard output empty, put exactly one line on standard error and exit
  // with status 1.
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(ServiceDataDir, OneThatIsNoDirectoryIsOneErrorLine) {
  WriteText(root_.path() / "file", "");
  // The data path runs through a regular file, so opening it fails with the system's "Not a
  // directory" text, which the error line repeats.
  RunResult r = RunService(root_.path() / "file" / "data", {"user", "list"});
  EXPECT_EQ(r.err, "Error: cannot open data directory " + (root_.path() / "file" / "data").string() +
                       ": Not a directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST_P(ServiceAdmin, SitesGetDomainsOfTheirOwnEachForOneSite) {
  ASSERT_EQ(Run({"user", "add", "ann@example.com"}).status, 0);
  ASSERT_EQ(Run({"site", "add", "ann@example.com", "blog"}).status, 0);
  ASSERT_EQ(Run({"site", "add", "ann@example.com", "docs"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"site", "domain", "add", "blog", "WWW.Example.ORG"}, "blog is served on www.example.org too\n", ""},
      {{"site", "domain", "add", "blog", "example.org"}, "blog is served on example.org too\n", ""},
      {{"site", "domain", "add", "blog", "www.example.org"}, "blog is served on www.example.org too\n", ""},
      {{"site", "domain", "add", "docs", "docs.example.org"}, "docs is served on docs.example.org too\n", ""},
      {{"site", "domain", "add", "docs", "www.example.org"}, "",
       "Error: domain \"www.example.org\" belongs to site blog; remove it there first\n"},
      {{"site", "domain", "add", "nosuch", "free.example.org"}, "", "Error: site not found\n"},
      {{"site", "domain", "add", "blog", "blog.localhost"}, "",
       "Error: domain \"blog.localhost\" lies under the site domain localhost, where sites are served by their "
       "names (see --site-domain)\n"},
      {{"site", "domain", "add", "blog", "x.ipfs.sites.example.net", "--site-domain", "Sites.Example.NET"}, "",
       "Error: domain \"x.ipfs.sites.example.net\" lies under the site domain sites.example.net, where sites are "
       "served by their names (see --site-domain)\n"},
      {{"site", "domain", "add", "blog", "sites.example.net", "--site-domain", "sites.example.net"}, "",
       "Error: domain \"sites.example.net\" lies under the site domain sites.example.net, where sites are "
       "served by their names (see --site-domain)\n"},
      {{"site", "domain", "remove", "blog", "example.org", "--site-domain", "x"}, "",
       "Error: --site-domain is not a flag of \"site domain remove\"\n"},
      {{"site", "domain", "add", "blog"}, "",
       "Error: wrong operands for \"site domain add\" (want: site domain add SITE HOST)\n"},
      {{"site", "domain", "remove", "docs", "www.example.org"}, "",
       "Error: site docs has no domain \"www.example.org\"\n"},
      {{"site", "domain", "remove", "Blog", "example.org"}, "", "Error: site not found\n"},
      {{"site", "domain", "remove", "blog", "EXAMPLE.org"}, "blog is no longer served on example.org\n", ""},
  };
  // The shared tail of every invalid-domain error, after the quoted host.
  const std::string bad = "\": want a host name such as www.example.org, of letters, digits, hyphens and dots "
                          "(an international name in its xn-- form)\n";
  // These hosts are tried before the table: a bare name, IPv4 and IPv6 literals, a port, a
  // trailing dot, a leading hyphen, a blank, raw non-ASCII bytes and an empty label. Because each
  // is refused, none changes the domains the table expects.
  for (const std::string host : {"localhost", "192.168.1.20", "[::1]", "example.org:8080", "example.org.",
                                 "-x.example.org", "ex ample.org", "b\xc3\xa4r.example.org", "a..example.org"}) {
    RunResult r = Run({"site", "domain", "add", "blog", host});
    EXPECT_EQ(r.err, "Error: invalid domain \"" + host + bad) << host;
    EXPECT_EQ(r.status, 1);
  }
  // What the operator typed comes back with its control characters escaped.
  RunResult forged = Run({"site", "domain", "add", "blog", "x\x1b[2J.example.org"});
  // The escape byte comes back as the four characters \x1b, so nothing the operator typed reaches
  // the terminal raw.
  EXPECT_EQ(forged.err, "Error: invalid domain \"x\\x1b[2J.example.org" + bad);
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    // A case expects success exactly when it lists no error text.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
  }
  RunResult sites = Run({"site", "list"});
  EXPECT_TRUE(std::regex_match(sites.out, std::regex("SITE\tID\tOWNER\tROOT\tPIN\tDOMAINS\n"
                                                     "blog\t[^\t]+\tann@example.com\t-\t-\twww.example.org\n"
                                                     "docs\t[^\t]+\tann@example.com\t-\t-\tdocs.example.org\n")))
      << sites.out;
}

TEST_F(ServiceDataDir, ServeListensOnAFreePortAndEndsCleanlyOnEitherSignal) {
  // Each signal gets its own service, destroyed at the end of its round, so the two rounds never
  // run at once.
  for (int signal : {SIGINT, SIGTERM}) {
    ServiceProcess service(data());
    // The port printed must be nonzero and have no leading zero.
    EXPECT_TRUE(std::regex_match(service.url(), std::regex("http://127\\.0\\.0\\.1:[1-9][0-9]*"))) << service.url();
    EXPECT_EQ(service.Signal(signal), 0);
  }
}

TEST_F(ServiceDataDir, TheDataDirectoryDefaultsUnderXdgDataHomeElseHome) {
  TempDir home;
  // Both rounds share one home. The second `user add` of the same address succeeds only because,
  // without XDG_DATA_HOME, it opens a different, empty database under .local/share.
  for (bool xdg : {true, false}) {
    // Only HOME, PATH and, in the first round, XDG_DATA_HOME are passed, so the default depends on
    // nothing else from the test's environment.
    std::vector<std::string> env = {"HOME=" + home.str(), "PATH=/usr/bin:/bin"};
    if (xdg) env.push_back("XDG_DATA_HOME=" + (home.path() / "xdg").string());
    RunResult r = RunServiceWithEnv(env, {"user", "add", "ann@example.com"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::filesystem::path expected = xdg ? home.path() / "xdg" / "velmora-service"
                                               : home.path() / ".local" / "share" / "velmora-service";
    EXPECT_TRUE(std::filesystem::exists(expected / "velmora.db")) << expected;
  }
}

}  // namespace
}  // namespace velmora::testing
