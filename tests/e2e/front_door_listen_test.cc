// Where serve listens and how it says it cannot: an IPv6 address in
// brackets, a failure to listen with its reason, and serve's settings
// refused as one "Error: ..." line with status 1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/support/raw_http_posix.h"
#include "tests/support/service_process.h"

namespace velmora::testing {
namespace {

// A plain fixture without a shared service: each test starts its own ServiceProcess on data(), and
// Serve runs a separate serve on root/other whose result is checked for how it refuses.
class FrontDoorListen : public ::testing::Test {
 protected:
  // serve of a data directory of its own (a running service holds data()'s).
  RunResult Serve(const std::vector<std::string>& flags) {
    // The admin listener is switched off and the case's flags follow these defaults, so the listen
    // address or setting in the case is what the run is judged on.
    std::vector<std::string> args = {"serve", "--admin-listen", "off"};
    args.insert(args.end(), flags.begin(), flags.end());
    return RunService(root_.path() / "other", args);
  }
  std::filesystem::path data() const { return root_.path() / "data"; }
  TempDir root_;
};

// An answer over IPv6 from [::1]:`port`, "" when none came.
std::string AnswerOverIpv6(int port) {
  // A raw IPv6 socket, since the request must reach [::1]; Connection: close makes the service end
  // the stream after its answer, which ends the read loop below.
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  std::string answer;
  const std::string request = "GET /site/get HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n";
  // If connect fails or the send is short, nothing is read and "" is returned.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST_F(FrontDoorListen, AnIpv6AddressInBrackets) {
  // Binding a probe to ::1 with port 0 tells whether this host has an IPv6 loopback; without one
  // the test is skipped rather than failed.
  const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 loopback{};
  loopback.sin6_family = AF_INET6;
  loopback.sin6_addr = in6addr_loopback;
  const bool has_ipv6 = ::bind(probe, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0;
  ::close(probe);
  if (!has_ipv6) GTEST_SKIP() << "no IPv6 loopback here";
  // Port 0 lets the service pick a free port; the url must show it bracketed and nonzero.
  ServiceProcess service(data(), {"--listen", "[::1]:0"});
  EXPECT_TRUE(std::regex_match(service.url(), std::regex("http://\\[::1\\]:[1-9][0-9]*"))) << service.url();
  // An unauthenticated /site/get draws 401, which proves a full exchange over the IPv6 listener.
  EXPECT_TRUE(AnswerOverIpv6(service.port()).starts_with("HTTP/1.1 401 Unauthorized\r\n"));
}

TEST_F(FrontDoorListen, FailuresAreOneLineThatSaysWhy) {
  // A running service holds a port, so the first case can ask for it and meet "address already in
  // use".
  ServiceProcess running(data());
  const std::string taken = std::to_string(running.port());
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--listen", "127.0.0.1:" + taken}, "Error: cannot listen on 127.0.0.1:" + taken + ": address already in use\n"},
      {{"--listen", "192.0.2.1:8787"}, "Error: cannot listen on 192.0.2.1:8787: cannot assign requested address\n"},
      {{"--listen", "::1:8787"},
       "Error: invalid listen address \"::1:8787\" (want ADDR:PORT, e.g. 127.0.0.1:8787)\n"},
      {{"--listen", "[::1]"}, "Error: invalid listen address \"[::1]\" (want ADDR:PORT, e.g. 127.0.0.1:8787)\n"},
      {{"--listen", "[]:80"}, "Error: invalid listen address \"[]:80\" (want ADDR:PORT, e.g. 127.0.0.1:8787)\n"},
      {{"--idle-timeout", "0"}, "Error: invalid --idle-timeout \"0\" (want a whole number from 1 to 86400)\n"},
      {{"--upload-slots", "many"}, "Error: invalid --upload-slots \"many\" (want a whole number from 1 to 1024)\n"},
      {{"--trusted-proxy", "127.0.0.1,proxy.example"},
       "Error: invalid --trusted-proxy \"127.0.0.1,proxy.example\" (want IP addresses, separated by commas)\n"},
      {{"--access-log", (root_.path() / "no" / "log").string()},
       "Error: cannot open access log " + (root_.path() / "no" / "log").string() + ": no such file or directory\n"},
  };
  // Each case is its own serve process that must fail before serving: nothing on stdout, one Error
  // line on stderr, status 1.
  for (const Case& c : cases) {
    RunResult r = Serve(c.flags);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(RawConnection(running.port()).connected());  // the first one serves on
}

}  // namespace
}  // namespace velmora::testing
