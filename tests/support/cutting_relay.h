// A TCP relay on 127.0.0.1 (ephemeral port) in front of a local server that
// drops connections in the middle of large requests: every connection on
// which the client sends `cut_after` bytes or more is closed, both ways,
// after exactly that many bytes were passed on. Shorter exchanges are
// relayed untouched. The server behind never sees the rest of a cut
// request.
//
// Each connection is relayed on a thread of its own, which closes both of
// its sockets when the connection ends.
//
// Thread safety: every public member may be called from any thread while
// the relay runs; `mu_` guards `sockets_`, `threads_`, `stopping_` and
// `cuts_`.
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
  // How many connections have been cut.
  int Cuts() const;

 private:
  void AcceptLoop();
  void Relay(int client, int server);
  void CountCut();

  int target_port_;
  std::size_t cut_after_;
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

#endif  // VELMORA_TESTS_SUPPORT_CUTTING_RELAY_H_
