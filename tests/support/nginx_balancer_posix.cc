/*
 * Starts nginx as a foreground master with two workers in front of the given upstream ports, keeps
 * every file it writes in folder_, and stops it with SIGTERM. The constructor picks a port, writes
 * nginx.conf, starts nginx with its error log in folder_ and polls until the port accepts
 * connections. It retries on a new port only when the error log reports the address in use, three
 * tries in all.
 */
#include "tests/support/nginx_balancer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_io_posix.h"
#include "tests/support/run_binary.h"
#include "tests/support/socket_posix.h"

namespace velmora::testing {
namespace {

const char* const kNginx = "/usr/sbin/nginx";

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(port);
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

}  // namespace

NginxBalancer::NginxBalancer(const std::vector<int>& ports) {
  if (::access(kNginx, X_OK) != 0) throw std::runtime_error("nginx is not installed (sh scripts/install-deps)");
  // The port is free when chosen but may be taken before nginx binds it:
  // then the next one.
  for (int attempt = 1;; ++attempt) {
    port_ = FreeLoopbackPort();
    WriteConfiguration(ports);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = StartChild({kNginx, "-e", (folder_.path() / "error.log").string(), "-p", folder_.str(), "-c",
                       (folder_.path() / "nginx.conf").string()},
                      {"PATH=/usr/bin:/bin"}, "", null, null, null, -1);
    ::close(null);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // Polling ends when the port accepts, when nginx has exited (waitpid then reaps it and returns
    // its pid), or after 20 seconds.
    while (!Accepts(port_) && ::waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Accepts(port_)) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    const std::string log = ReadText(folder_.path() / "error.log");
    // Only a port taken in between is worth another try; any other failure, or a third bind
    // failure, throws with the whole error log.
    if (attempt == 3 || log.find("Address already in use") == std::string::npos) {
      throw std::runtime_error("nginx did not start:\n" + log);
    }
  }
}

NginxBalancer::~NginxBalancer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);  // nginx's fast shutdown
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string NginxBalancer::AccessLog() const { return ReadText(folder_.path() / "access.log"); }

void NginxBalancer::WriteConfiguration(const std::vector<int>& ports) const {
  const std::string dir = folder_.str();
  std::ofstream conf(folder_.path() / "nginx.conf");
  // Every temporary path, the pid file and the access log go under the folder, so nginx writes
  // nothing outside it.
  conf << "daemon off;\n"
          "master_process on;\n"
          "worker_processes 2;\n"
          "pid " << dir << "/nginx.pid;\n"
          "events { worker_connections 256; }\n"
          "http {\n"
          "  log_format upstreams '$request_method $uri $status $upstream_addr';\n"
          "  access_log " << dir << "/access.log upstreams;\n"
          "  client_body_temp_path " << dir << "/body;\n"
          "  proxy_temp_path " << dir << "/proxy;\n"
          "  fastcgi_temp_path " << dir << "/fastcgi;\n"
          "  uwsgi_temp_path " << dir << "/uwsgi;\n"
          "  scgi_temp_path " << dir << "/scgi;\n"
          "  upstream velmora {\n";
  // max_fails=1 fail_timeout=5s: one failed attempt makes nginx skip that process for 5 seconds.
  for (int port : ports) conf << "    server 127.0.0.1:" << port << " max_fails=1 fail_timeout=5s;\n";
  // keepalive with HTTP/1.1 and an empty Connection header keeps upstream connections open between
  // requests; proxy_next_upstream retries an error, a timeout or a 502/503 answer on one other
  // process at most (2 tries).
  conf << "    keepalive 16;\n"
          "  }\n"
          "  server {\n"
          "    listen 127.0.0.1:" << port_ << ";\n"
          "    client_max_body_size 64m;\n"
          "    proxy_request_buffering off;\n"
          "    proxy_buffering off;\n"
          "    proxy_http_version 1.1;\n"
          "    proxy_set_header Connection \"\";\n"
          "    proxy_set_header Host $http_host;\n"
          "    proxy_next_upstream error timeout http_502 http_503;\n"
          "    proxy_next_upstream_tries 2;\n"
          "    location / { proxy_pass http://velmora; }\n"
          "  }\n"
          "}\n";
}

}  // namespace velmora::testing
