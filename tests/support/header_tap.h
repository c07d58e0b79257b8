// A TCP relay on 127.0.0.1 in front of a local HTTP server that records the
// header block of every request exactly as the client wrote it. cpp-httplib
// drops a header whose value is empty, so a test that must see such a header
// (present, with nothing after the colon) points the client at the tap.
//
// Each accepted connection is relayed to 127.0.0.1:<target port> on two
// threads, one per direction; the client's bytes are scanned for header
// blocks, skipping Content-Length bytes of body after each.
//
// Thread safety: every public member may be called from any thread while
// the tap runs; `mu_` guards `blocks_`, `sockets_` and `threads_`.
#ifndef VELMORA_TESTS_SUPPORT_HEADER_TAP_H_
#define VELMORA_TESTS_SUPPORT_HEADER_TAP_H_

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class HeaderTap {
 public:
  explicit HeaderTap(int target_port);
  ~HeaderTap();
  HeaderTap(const HeaderTap&) = delete;
  HeaderTap& operator=(const HeaderTap&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;

  // The header block of each request so far, in order of arrival: the
  // request line and header lines as sent, CRLFs included, up to and
  // including the blank line.
  std::vector<std::string> HeaderBlocks() const;

 private:
  void AcceptLoop();
  void Relay(int client);
  void Record(std::string block);

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<std::string> blocks_;
  std::vector<int> sockets_;          // every relayed socket, shut down on destruction
  std::vector<std::thread> threads_;  // the relay threads, joined on destruction
  bool stopping_ = false;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_HEADER_TAP_H_
