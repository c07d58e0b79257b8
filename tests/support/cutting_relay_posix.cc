/*
 * Listens on a loopback port the kernel picks and, for each accepted client, opens a connection to
 * the target port and starts a thread that copies bytes both ways with poll. The accept thread and
 * the relay threads share sockets_, threads_, stopping_ and cuts_ under mu_. The destructor sets
 * stopping_ and shuts down every relayed socket and the listener, so that blocked poll and accept
 * calls return. It then joins the accept thread before it takes over and joins the relay threads.
 */
#include "tests/support/cutting_relay.h"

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

#include "tests/support/socket_posix.h"

namespace velmora::testing {
CuttingRelay::CuttingRelay(int target_port, std::size_t cut_after)
    : target_port_(target_port), cut_after_(cut_after) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose the port; getsockname then writes the chosen port back into
  // addr, and port_ is read from it.
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof(addr);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cutting relay: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

// The accept thread is joined before threads_ is swapped out, so no relay thread can be added
// after the swap. Because stopping_ is set under the lock, a connection accepted during shutdown
// is closed instead of relayed.
CuttingRelay::~CuttingRelay() {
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

std::string CuttingRelay::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int CuttingRelay::Cuts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cuts_;
}

void CuttingRelay::CountCut() {
  std::lock_guard<std::mutex> lock(mu_);
  ++cuts_;
}

void CuttingRelay::AcceptLoop() {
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
    // The lock is held across the stopping_ check and the pushes. Either the destructor sees these
    // sockets in sockets_ and shuts them down, or this loop sees stopping_ and closes them.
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

void CuttingRelay::Relay(int client, int server) {
  std::array<char, 64 * 1024> buffer;
  std::size_t sent = 0;  // client bytes passed on
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      // sent stays below cut_after_, so take never underflows. Example: with cut_after_ 100, sent
      // 90 and n 30, the connection is cut with take 10, and exactly 100 bytes reach the server.
      const bool cut = sent + static_cast<std::size_t>(n) >= cut_after_;
      const std::size_t take = cut ? cut_after_ - sent : static_cast<std::size_t>(n);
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
  // The sockets are removed under the lock before they are closed, so the destructor never shuts
  // down a descriptor number that has been closed here.
  std::erase(sockets_, client);
  std::erase(sockets_, server);
  ::close(client);
  ::close(server);
}

}  // namespace velmora::testing
