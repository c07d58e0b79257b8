// A visitor of one page, timed, beside clients that hold connections:
// fetches http://127.0.0.1:PORT/PATH (Host: HOST) one request after the
// other, each on a new connection, for SECONDS, and prints the latency
// percentiles; meanwhile it keeps IDLE connections open that send nothing,
// and SLOW connections that send a request head one byte every 100 ms
// (opening a new one when the server ends one). It stops early once
// STOP_FILE exists (when given).
//
//   front_door_probe PORT HOST PATH SECONDS [IDLE [SLOW [STOP_FILE]]]
//
// Prints "requests N, failed F, p50 A ms, p99 B ms, max C ms, idle held I".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One GET on a new connection, read to its end (the request asks the server
// to close); false when it failed or took more than 10 s.
bool Fetch(int port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string answer;
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (ok) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) < 0 || Clock::now() > give_up) {
      ok = false;
      break;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) break;
    if (n > 0) answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok && answer.starts_with("HTTP/1.1 200 ");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: front_door_probe PORT HOST PATH SECONDS [IDLE [SLOW [STOP_FILE]]]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string request =
      std::string("GET ") + argv[3] + " HTTP/1.1\r\nHost: " + argv[2] + "\r\nConnection: close\r\n\r\n";
  const int seconds = std::atoi(argv[4]);
  const int idle_count = argc > 5 ? std::atoi(argv[5]) : 0;
  const int slow_count = argc > 6 ? std::atoi(argv[6]) : 0;
  const std::string stop_file = argc > 7 ? argv[7] : "";

  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  std::vector<int> idle;
  for (int i = 0; i < idle_count; ++i) {
    const int fd = Connect(port);
    if (fd >= 0) idle.push_back(fd);
  }

  std::atomic<bool> done{false};
  std::thread slow([&] {
    const std::string head = "GET / HTTP/1.1\r\nHost: slow\r\nX-Slow: " + std::string(100000, 's');
    std::vector<int> fds(static_cast<std::size_t>(slow_count), -1);
    std::vector<std::size_t> sent(fds.size(), 0);
    while (!done) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0) {
          fds[i] = Connect(port);
          sent[i] = 0;
        }
        if (fds[i] < 0) continue;
        char drain[4096];
        if (::recv(fds[i], drain, sizeof drain, MSG_DONTWAIT) == 0 ||
            ::send(fds[i], head.data() + sent[i] % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          ::close(fds[i]);
          fds[i] = -1;
          continue;
        }
        ++sent[i];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  });

  // The server's share of setting them up is not the visitor's to measure.
  if (idle_count > 0 || slow_count > 0) std::this_thread::sleep_for(std::chrono::seconds(2));

  std::vector<double> latencies;
  int failed = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end && (stop_file.empty() || !std::filesystem::exists(stop_file))) {
    const auto start = Clock::now();
    if (Fetch(port, request)) {
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    } else {
      ++failed;
    }
    // A visitor now and then, not a flood: about 50 a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  done = true;
  slow.join();
  // Idle connections the server still holds (not yet closed by it).
  int held = 0;
  for (int fd : idle) {
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++held;
    ::close(fd);
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
  };
  std::printf("requests %zu, failed %d, p50 %.2f ms, p99 %.2f ms, max %.2f ms, idle held %d of %d\n", latencies.size(),
              failed, at(0.5), at(0.99), latencies.empty() ? 0.0 : latencies.back(), held, idle_count);
  return 0;
}
