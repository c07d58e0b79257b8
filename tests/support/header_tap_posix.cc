/*
 * Relays each client connection accepted on an ephemeral loopback port to the target port and
 * records the client's header blocks on the way. The constructor binds and starts AcceptLoop on
 * its own thread. AcceptLoop registers each socket in sockets_ and starts a Relay thread. Each
 * Relay thread forwards and scans client bytes, while one more thread pumps the server's bytes
 * back. The destructor sets stopping_ and shuts down every registered socket and the listener, so
 * blocked accept and recv calls return, then joins all threads.
 */
#include "tests/support/header_tap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "tests/support/socket_posix.h"

namespace velmora::testing {
namespace {

// The Content-Length of a header block, 0 when it has none.
std::uint64_t ContentLength(const std::string& block) {
  std::string lower = block;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // The offset 17 is the length of "\r\ncontent-length:" (2 + 15); strtoull skips the blank after
  // the colon, so "Content-Length: 42" gives 42.
  return std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

// Copies `from` to `to` until either side closes, then ends the write side.
void Pump(int from, int to) {
  char buffer[65536];
  for (ssize_t n; (n = recv(from, buffer, sizeof buffer, 0)) > 0;) {
    if (!SendAll(to, buffer, static_cast<std::size_t>(n))) break;
  }
  // recv returns 0 on an orderly close and -1 on an error; either way the reader of `to` then sees
  // end of stream.
  shutdown(to, SHUT_WR);
}

}  // namespace

HeaderTap::HeaderTap(int target_port) : target_port_(target_port) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("header tap: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

HeaderTap::~HeaderTap() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
  }
  shutdown(listener_, SHUT_RDWR);
  accept_thread_.join();
  close(listener_);
  // No thread is added once stopping_ is set and the accept loop has ended.
  for (std::thread& t : threads_) t.join();
}

std::string HeaderTap::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> HeaderTap::HeaderBlocks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_;
}

void HeaderTap::AcceptLoop() {
  for (;;) {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    // Holding mu_ across the check and the push means the destructor either finds this socket in
    // sockets_ or the loop sees stopping_ and closes it.
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      close(client);
      return;
    }
    sockets_.push_back(client);
    threads_.emplace_back([this, client] { Relay(client); });
  }
}

void HeaderTap::Relay(int client) {
  int upstream = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(target_port_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Registering upstream under mu_ lets the destructor shut it down; once stopping_ is set,
    // client is shut down as well so the recv loop below ends.
    if (stopping_) shutdown(client, SHUT_RDWR);
    if (upstream >= 0) sockets_.push_back(upstream);
  }
  if (upstream >= 0 && connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::thread back([client, upstream] { Pump(upstream, client); });
    // Client to server: forward every byte; scan for header blocks.
    std::string header;
    std::uint64_t body_left = 0;
    char buffer[65536];
    for (ssize_t n; (n = recv(client, buffer, sizeof buffer, 0)) > 0;) {
      // A block is recorded before its bytes go on, so that it is there
      // once the answer they bring has reached the client.
      for (ssize_t i = 0; i < n;) {
        if (body_left > 0) {
          // Body bytes are skipped, not scanned: with body_left 500, n 100 and i 20, take is 80
          // and 420 bytes remain for later reads.
          std::uint64_t take = std::min<std::uint64_t>(body_left, static_cast<std::uint64_t>(n - i));
          body_left -= take;
          i += static_cast<ssize_t>(take);
          continue;
        }
        header.push_back(buffer[i++]);
        // header persists across reads, so a block split between two recv calls is still found.
        if (header.ends_with("\r\n\r\n")) {
          body_left = ContentLength(header);
          Record(std::move(header));
          header.clear();
        }
      }
      if (!SendAll(upstream, buffer, static_cast<std::size_t>(n))) break;
    }
    shutdown(upstream, SHUT_WR);
    back.join();
  }
  // Sockets leave sockets_ under mu_ before they close, so the destructor never shuts down a
  // descriptor number that has since been reused.
  std::lock_guard<std::mutex> lock(mu_);
  std::erase(sockets_, client);
  std::erase(sockets_, upstream);
  close(client);
  if (upstream >= 0) close(upstream);
}

void HeaderTap::Record(std::string block) {
  std::lock_guard<std::mutex> lock(mu_);
  blocks_.push_back(std::move(block));
}

}  // namespace velmora::testing
