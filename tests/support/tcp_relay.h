// A TCP relay on 127.0.0.1 (ephemeral port) in front of a local server that
// troubles large requests, as its rules say:
//  - cut_after: every connection on which the client sends that many bytes
//    or more is closed, both ways, after exactly that many bytes were
//    passed on; the server behind never sees the rest of a cut request;
//  - pause_after, pause: once a connection has passed on that many bytes of
//    the client's, the relay stops reading the client for `pause` (a slow
//    link), then goes on. Its receive buffer is small, so that the client
//    cannot hand the kernel much more than the relay has taken.
// Shorter exchanges are relayed untouched.
//
// Each connection is relayed on a thread of its own, which closes both of
// its sockets when the connection ends.
//
// Thread safety: every public member may be called from any thread while
// the relay runs; `mu_` guards `sockets_`, `threads_`, `stopping_` and
// `cuts_`.
#ifndef VELMORA_TESTS_SUPPORT_TCP_RELAY_H_
#define VELMORA_TESTS_SUPPORT_TCP_RELAY_H_

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct RelayRules {
  std::size_t cut_after = 0;  // 0: never cut
  std::size_t pause_after = 0;
  std::chrono::milliseconds pause{0};  // 0: never pause
};

class TcpRelay {
 public:
  TcpRelay(int target_port, RelayRules rules);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  // How many connections have been cut.
  int Cuts() const;

 private:
  void AcceptLoop();
  void Relay(int client, int server);
  void CountCut();

  int target_port_;
  RelayRules rules_;
  int listener_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<int> sockets_;          // the open relayed sockets, shut down on destruction
  std::vector<std::thread> threads_;  // the relay threads, joined on destruction
  bool stopping_ = false;
  int cuts_ = 0;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_TCP_RELAY_H_
