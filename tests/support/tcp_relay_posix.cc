#include "tests/support/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "tests/support/socket_posix.h"

namespace velmora::testing {
namespace {

// The receive buffer of a pausing relay: what the client can send beyond
// what the relay took stays small.
constexpr int kSmallReceiveBuffer = 16 * 1024;

}  // namespace

TcpRelay::TcpRelay(int target_port, RelayRules rules) : target_port_(target_port), rules_(rules) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ >= 0 && rules_.pause.count() > 0) {
    // Set before listen(), so that accepted connections take it from the start.
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &kSmallReceiveBuffer, sizeof kSmallReceiveBuffer);
  }
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof(addr);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("tcp relay: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

TcpRelay::~TcpRelay() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  accept_thread_.join();
  ::close(listener_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

std::string TcpRelay::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int TcpRelay::Cuts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cuts_;
}

void TcpRelay::CountCut() {
  std::lock_guard<std::mutex> lock(mu_);
  ++cuts_;
}

void TcpRelay::AcceptLoop() {
  for (;;) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;  // the listener was shut down
    }
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(target_port_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      ::close(client);
      ::close(server);
      return;
    }
    sockets_.push_back(client);
    sockets_.push_back(server);
    threads_.emplace_back([this, client, server] { Relay(client, server); });
  }
}

void TcpRelay::Relay(int client, int server) {
  std::array<char, 64 * 1024> buffer;
  std::size_t sent = 0;  // client bytes passed on
  bool paused = false;
  for (;;) {
    if (!paused && rules_.pause.count() > 0 && sent >= rules_.pause_after) {
      paused = true;
      std::this_thread::sleep_for(rules_.pause);
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      const bool cut = rules_.cut_after != 0 && sent + static_cast<std::size_t>(n) >= rules_.cut_after;
      const std::size_t take = cut ? rules_.cut_after - sent : static_cast<std::size_t>(n);
      if (!SendAll(server, buffer.data(), take)) break;
      sent += take;
      if (cut) {
        CountCut();
        break;
      }
    }
    if (fds[1].revents != 0) {
      ssize_t n = ::recv(server, buffer.data(), buffer.size(), 0);
      if (n <= 0 || !SendAll(client, buffer.data(), static_cast<std::size_t>(n))) break;
    }
  }
  // Closed, not only shut down: the client's bytes still on their way are
  // refused as a server that closes a connection refuses them. A socket
  // merely shut down would keep a full receive window closed and leave the
  // client waiting to send for ever.
  std::lock_guard<std::mutex> lock(mu_);
  std::erase(sockets_, client);
  std::erase(sockets_, server);
  ::close(client);
  ::close(server);
}

}  // namespace velmora::testing
