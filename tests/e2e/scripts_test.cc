// velmora in scripts and shared homes: a reader that stops early does not
// stop the upload; a login rewritten while other commands read it is never
// seen half-written; a logout that cannot remove the login says so; base
// addresses with a trailing slash; an allocation that fails under a memory
// limit takes the error exit; a termination erases the progress line.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/settings.h"
#include "tests/e2e/pin_helpers.h"
#include "tests/e2e/sites_fixture.h"
#include "tests/support/child_io_posix.h"
#include "tests/support/fake_cloudflare.h"
#include "tests/support/pty_run.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

const std::string kWhoami = "🐵 Ann <ann@example.com> is currently logged in\n";
const std::string kCfToken = "cf-token-123";
const std::string kLive = std::string("🌎 Site now live at https://blog.") + cmd::settings::kSiteDomain + "\n";

// `word` in single quotes for sh.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class ScriptsTest : public SitesTest {
 protected:
  // Runs `sh -c script` in which `velmora` is a function that starts the
  // binary (through its wrapper under wine), in the working directory, with
  // the test's environment.
  RunResult Shell(const std::string& script) {
    ChildCommand command = CommandFor({.args = {}, .input = "", .cwd = work_.str(), .env = env_}, "");
    std::string velmora;
    for (const std::string& word : command.argv) velmora += ShellQuoted(word) + " ";
    const std::string whole = "velmora() { " + velmora + "\"$@\"; }\n" + script;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = StartChild({"/bin/sh", "-c", whole}, command.env, work_.str(), in, out[1], err[1], -1);
    ::close(in);
    ::close(out[1]);
    ::close(err[1]);
    RunResult r;
    r.status = ExchangeWithChild(pid, {}, {{out[0], &r.out}, {err[0], &r.err}});
    return r;
  }
};

// `pin DIR | head -1`: head has its line and goes; velmora still uploads
// every part, commits and ends with status 0 (sh keeps it in a file).
TEST_F(ScriptsTest, AReaderThatStopsEarlyDoesNotStopTheUpload) {
  LogIn();
  fs::create_directories(work_.path() / "dist");
  WriteNoise(work_.path() / "dist" / "a.bin", 30 * kMiB, 1);
  WriteNoise(work_.path() / "dist" / "b.bin", 30 * kMiB, 2);
  service_.SetFault("/init", [] {
    Fault slow;  // answered once head has certainly gone
    slow.delay = std::chrono::milliseconds(500);
    return slow;
  }());
  RunResult r = Shell("{ velmora pin dist; echo $? >status; } | head -1");
  EXPECT_EQ(r.out, "🚚 Packing data...\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadText(work_.path() / "status"), "0\n");
  EXPECT_EQ(service_.Requests("/upload").size(), 7u);
  const std::vector<LoggedRequest> commits = service_.Requests("/commit");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].status, 202);
}

// One thread logs in again and again while another runs whoami: every
// whoami finds the whole login.
TEST_F(ScriptsTest, ALoginRewrittenWhileReadIsNeverSeenEmpty) {
  ASSERT_EQ(Velmora({"login"}, std::string(kToken) + "\n").status, 0);
  const int rounds = UnderWine() ? 8 : 40;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < rounds; ++i) {
      RunResult login = Velmora({"login"}, std::string(kToken) + "\n");
      EXPECT_EQ(login.status, 0) << login.out << login.err;
    }
    writing = false;
  });
  int reads = 0;
  while (writing || reads < rounds) {
    RunResult who = Velmora({"whoami"});
    ASSERT_EQ(who.out, kWhoami) << "read " << reads;
    ASSERT_EQ(who.status, 0);
    ++reads;
  }
  writer.join();
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(home_.path() / ".velmora")) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"creds.json"}) << "no temporary file stays behind";
}

// Keeps `path` from being removed while it lives: the file immutable for
// root (who may remove anything else), its directory read-only for anyone
// else. ok() is false when the file system cannot do it.
class Unremovable {
 public:
  explicit Unremovable(fs::path path) : path_(std::move(path)) {
    if (::geteuid() == 0) {
      immutable_ = SetImmutable(true);
    } else {
      fs::permissions(path_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
      readonly_ = true;
    }
  }
  ~Unremovable() {
    if (immutable_) SetImmutable(false);
    if (readonly_) fs::permissions(path_.parent_path(), fs::perms::owner_all);
  }
  bool ok() const { return immutable_ || readonly_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  fs::path path_;
  bool immutable_ = false;
  bool readonly_ = false;
};

TEST_F(ScriptsTest, ALogoutThatCannotRemoveTheLoginSaysSo) {
  // Wine marks the file for deletion and reports success; the refusal of
  // the Linux file system comes later, when nobody is told.
  if (UnderWine()) GTEST_SKIP() << "wine reports a refused deletion as done";
  LogIn();
  const fs::path creds = home_.path() / ".velmora" / "creds.json";
  RunResult r;
  {
    Unremovable lock(creds);
    if (!lock.ok()) GTEST_SKIP() << "the file system cannot keep a file from being removed";
    r = Velmora({"logout"});
  }
  const std::string why = ::geteuid() == 0 ? "operation not permitted" : "permission denied";
  EXPECT_EQ(r.out, "❌ Could not log out: remove " + creds.string() + ": " + why + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Velmora({"whoami"}).out, kWhoami) << "the login stays";
}

// Each base address given with a trailing slash: the requests' paths are
// the same as without it, and deploy (with its DNSLink step) and login work.
TEST_F(ScriptsTest, BaseAddressesWithATrailingSlash) {
  FakeCloudflare cloudflare;
  cloudflare.AllowToken(kCfToken);
  cloudflare.AddZone("example.com");
  service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = "bafyold"});
  WriteText(ProjectFile(), R"({"id":"s1","site":"blog","public":"public"})");
  WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  env_["VELMORA_CLOUDFLARE_API_URL"] = cloudflare.url();
  const std::map<std::string, std::string> plain = env_;
  for (const char* variable : {"VELMORA_API_URL", "VELMORA_UPLOAD_URL", "VELMORA_CLOUDFLARE_API_URL"}) {
    SCOPED_TRACE(variable);
    env_ = plain;
    env_[variable] += "/";
    LogIn();
    WriteText(home_.path() / ".velmora" / "dnslink" / "s1.json",
              R"({"Domain":"blog.example.com","Provider":"cloudflare","cloudflare":{"token":")" + kCfToken +
                  R"(","email":"","key":""}})");
    RunResult deploy = Velmora({"deploy"});
    EXPECT_TRUE(deploy.out.ends_with("🌎🔗 DNSLink updated!\n" + kLive)) << deploy.out;
    EXPECT_EQ(deploy.status, 0);
    RunResult login = Velmora({"login"}, std::string(kToken) + "\n");
    EXPECT_TRUE(login.out.ends_with("🔓 ann@example.com is logged in successfully!\n")) << login.out;
    EXPECT_EQ(login.status, 0);
  }
  for (const LoggedRequest& request : service_.Requests()) EXPECT_FALSE(request.path.starts_with("//")) << request.path;
  for (const CloudflareRequest& request : cloudflare.Requests()) {
    EXPECT_FALSE(request.path.starts_with("//")) << request.path;
  }
}

// Under a memory limit, a project file larger than the limit fails the
// allocation that reads it: the error exit, not an abort. A project file of
// 27 MB of unknown members costs little more than its own bytes.
TEST_F(ScriptsTest, OutOfMemoryIsTheErrorExit) {
  if (UnderWine()) GTEST_SKIP() << "wine needs more address space than the limit leaves";
  LogIn();
  {
    std::ofstream sparse(ProjectFile(), std::ios::binary);
    sparse.seekp(1024 * kMiB - 1);
    sparse.put('\0');
  }
  RunResult r = Shell("ulimit -v 400000 && velmora deploy");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: out of memory\n");
  EXPECT_EQ(r.status, 1);

  service_.AddSite(kToken, {.id = "s1", .site = "blog", .cid = "bafyold"});
  WriteText(work_.path() / "public" / "index.html", "<h1>blog</h1>\n");
  std::string project = R"({"id":"s1","site":"blog","public":"public")";
  for (int i = 0; project.size() < 27'000'000; ++i) {
    project += ",\"k" + std::to_string(i) + "\":{\"a\":[1,2,3,{\"b\":null}],\"c\":\"x\"}";
  }
  WriteText(ProjectFile(), project + "}");
  RunResult big = Shell("ulimit -v 400000 && velmora deploy");
  EXPECT_TRUE(big.out.ends_with(kLive)) << big.out;
  EXPECT_EQ(big.err, "");
  EXPECT_EQ(big.status, 0);
}

// SIGTERM while the progress line is drawn: the line is erased before the
// process ends by the signal, so the shell's prompt starts on a clean line.
TEST_F(ScriptsTest, TerminationErasesTheProgressLine) {
  if (UnderWine()) GTEST_SKIP() << "signals are POSIX";
  LogIn();
  env_["TERM"] = "xterm";
  WriteNoise(work_.path() / "one.bin", kMiB);
  service_.SetFault("/upload", Held());
  PtyResult r = RunVelmoraOnPty({.run = {.args = {"pin", "one.bin"},
                                         .input = "",
                                         .cwd = work_.str(),
                                         .env = env_,
                                         .script = {{.expect = "Uploading: ", .send = "", .signal = SIGTERM}}},
                                 .stdout_on_pty = true,
                                 .columns = 100});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string cid = RootCid(RenderTerminal(r.terminal));
  EXPECT_EQ(RenderTerminal(r.terminal), PinOutput(cid, ""));
  EXPECT_TRUE(r.terminal.ends_with("\r\x1b[K")) << ::testing::PrintToString(r.terminal);
  service_.Release(1);
}

}  // namespace
}  // namespace velmora::testing
