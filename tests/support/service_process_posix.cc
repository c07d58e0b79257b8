/*
 * Starts velmora-service as a child process for the tests and runs its one-shot admin commands.
 * Each invocation puts the store's flags (--data or --database) before the caller's arguments.
 * RunService and ServiceProcess use an environment of only PATH and LANG. ServiceProcess sends the
 * child's standard error to a log file beside the data directory and reads its standard output
 * until the listening lines arrive. It keeps the pid until Signal or WaitExit reaps it, so the
 * destructor sends SIGTERM only when neither has.
 */
#include "tests/support/service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/child_io_posix.h"

namespace velmora::testing {
namespace {

// Store flags come first, then the caller's, e.g. {"--data", "/tmp/d"} and {"serve"} give
// {"--data", "/tmp/d", "serve"}.
std::vector<std::string> ServiceArgs(const ServiceStore& store, const std::vector<std::string>& args) {
  std::vector<std::string> argv = store.Flags();
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

pid_t StartService(const std::vector<std::string>& env, std::vector<std::string> args, int in, int out, int err,
                   const std::vector<std::string>& launcher = {}) {
  args.insert(args.begin(), ServiceBinary());
  // Inserted after the binary so that it lands in front of it: launcher {"prlimit", "--as=N"}
  // yields prlimit --as=N <binary> <args>.
  args.insert(args.begin(), launcher.begin(), launcher.end());
  return StartChild(std::move(args), env, "", in, out, err, -1);
}

// The next line the service writes on `fd`, without its line break; ""
// when none comes whole before `give_up`.
std::string ReadLine(int fd, std::chrono::steady_clock::time_point give_up) {
  // One byte per read, so nothing past the line leaves the pipe and the next call still finds the
  // following line; the 100 ms poll keeps `give_up` checked while the service is silent, and end
  // of output or a failed read discards a partial line.
  std::string line;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return "";
}

// Only these two variables reach the service; nothing is inherited from the test's environment.
const std::vector<std::string> kServiceEnv = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};

// Beside the directory, not inside it: "/tmp/x/data" logs to "/tmp/x/data.log".
std::filesystem::path LogPath(const std::filesystem::path& data_dir) {
  return data_dir.parent_path() / (data_dir.filename().string() + ".log");
}

}  // namespace

std::string ServiceBinary() {
  const char* other = std::getenv("VELMORA_TEST_SERVICE_BINARY");
  // An empty variable counts as unset.
  return other != nullptr && *other != '\0' ? other : VELMORA_SERVICE_BINARY;
}

std::vector<std::string> ServiceStore::Flags() const {
  // A database URL wins; the data directory is then not passed and only names the log.
  if (postgresql()) return {"--database", database};
  return {"--data", data_dir.string()};
}

RunResult RunService(const ServiceStore& store, const std::vector<std::string>& args) {
  return RunServiceWithEnv(kServiceEnv, ServiceArgs(store, args));
}

RunResult RunServiceWithEnv(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), ServiceBinary());
  return RunProgram(std::move(argv), env);
}

ServiceProcess::ServiceProcess(ServiceStore store, const std::vector<std::string>& serve_flags,
                               const std::vector<std::string>& launcher)
    : store_(std::move(store)) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Appending keeps earlier runs over the same data directory in one log, and Log() returns all of
  // it.
  const int log = ::open(LogPath(store_.data_dir).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) throw std::runtime_error("cannot open the service log");
  std::vector<std::string> serve = {"serve", "--listen", "127.0.0.1:0"};
  bool admin_flag = false, admin_off = false;
  // Both "--admin-listen X" and "--admin-listen=X" count; "off" in either form means no admin line
  // will be printed, e.g. {"--admin-listen", "off"} sets both flags.
  for (std::size_t i = 0; i < serve_flags.size(); ++i) {
    admin_flag = admin_flag || serve_flags[i].starts_with("--admin-listen");
    admin_off = admin_off || serve_flags[i] == "--admin-listen=off" ||
                (serve_flags[i] == "--admin-listen" && i + 1 < serve_flags.size() && serve_flags[i + 1] == "off");
  }
  if (!admin_flag) serve.insert(serve.end(), {"--admin-listen", "127.0.0.1:0"});
  serve.insert(serve.end(), serve_flags.begin(), serve_flags.end());
  // The parent then closes its copies: the stdin write end, so the service reads end of input at
  // once, and the output and log write ends, so only the child holds them.
  pid_ = StartService(kServiceEnv, ServiceArgs(store_, serve), in[0], out[1], log, launcher);
  ::close(in[0]);
  ::close(in[1]);
  ::close(out[1]);
  ::close(log);
  // "listening on http://127.0.0.1:<port>", then the admin listener's line.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string line = ReadLine(out[0], give_up);
  // Both reads share one 20-second deadline, and the main line must come first.
  const std::string admin_line = admin_off ? "" : ReadLine(out[0], give_up);
  ::close(out[0]);
  const std::string prefix = "listening on ", admin_prefix = "admin listening on ";
  if (!line.starts_with(prefix) || (!admin_off && !admin_line.starts_with(admin_prefix))) {
    // The destructor does not run when the constructor throws, so the child is killed and reaped
    // here.
    Signal(SIGKILL);
    throw std::runtime_error("velmora-service did not start: " + line + "\n" + admin_line + "\n" +
                             ReadText(LogPath(store_.data_dir)));
  }
  url_ = line.substr(prefix.size());
  if (!admin_off) admin_url_ = admin_line.substr(admin_prefix.size());
}

// Digits after the last colon: 41234 in the example above.
int ServiceProcess::port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) Signal(SIGTERM);
}

// Returns -1 when the child was already reaped; clearing pid_ afterwards keeps the destructor from
// signalling a reused pid. Exit 3 gives 3; death by SIGTERM (15) gives 143.
int ServiceProcess::Signal(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ServiceProcess::WaitExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Checked every 10 ms; on timeout pid_ stays set, so the destructor still sends SIGTERM.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) return -1;
    ::usleep(10000);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServiceProcess::Log() const { return ReadText(LogPath(store_.data_dir)); }

std::map<std::string, std::string> ServiceEnv(const std::string& home, const ServiceProcess& service) {
  std::map<std::string, std::string> env = UserEnv(home);
  // Both the API and the upload addresses go straight to the service.
  env["VELMORA_API_URL"] = service.url();
  env["VELMORA_UPLOAD_URL"] = service.url();
  return env;
}

}  // namespace velmora::testing
