// A TCP relay on 127.0.0.1 (ephemeral port) in front of a local server that
// drops one connection in the middle of a large request: the first
// connection on which the client has sent more than `cut_after` bytes is
// closed, both ways, after exactly that many bytes were passed on. Every
// other connection is relayed untouched. The server behind never sees the
// rest of the cut request.
//
// Each connection is relayed on a thread of its own.
//
// Thread safety: every public member may be called from any thread while
// the relay runs; `mu_` guards `sockets_`, `threads_`, `stopping_` and
// `cut_done_`.
#ifndef VELMORA_TESTS_SUPPORT_CUTTING_RELAY_H_
#define VELMORA_TESTS_SUPPORT_CUTTING_RELAY_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class CuttingRelay {
 public:
  CuttingRelay(int target_port, std::size_t cut_after);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  // Whether a connection has been cut.
  bool Cut() const;

 private:
  void AcceptLoop();
  void Relay(int client, int server);
  // Whether this connection, having sent `sent` bytes, takes the one cut.
  bool TakeCut(std::size_t sent);

  int target_port_;
  std::size_t cut_after_;
  int listener_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<int> sockets_;          // every relayed socket, shut down on destruction
  std::vector<std::thread> threads_;  // the relay threads, joined on destruction
  bool stopping_ = false;
  bool cut_done_ = false;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_CUTTING_RELAY_H_
