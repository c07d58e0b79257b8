// HTTP spoken by hand over a plain TCP connection to 127.0.0.1, for the
// tests of what a server does with bytes no polite client sends: partial
// heads, malformed framing, pipelined requests, bodies sent slowly or not
// at all. Every wait is bounded.
#ifndef VELMORA_TESTS_SUPPORT_RAW_HTTP_POSIX_H_
#define VELMORA_TESTS_SUPPORT_RAW_HTTP_POSIX_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::testing {

// One answer as it came: its status, head (status line and headers, up to
// the blank line) and body (by Content-Length, or de-chunked).
struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
  // The first value of a header (case ignored), "" when absent.
  std::string Header(std::string_view name) const;
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; connected() tells whether it worked.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends all of `bytes`; false when the server has closed or reset.
  bool Send(std::string_view bytes);
  // Ends the sending side (the server reads end of file).
  void ShutdownSend();
  // The next answer, within `timeout`; nullopt when none came whole (the
  // connection closed, or time ran out).
  std::optional<RawAnswer> ReadAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return Read(timeout, true);
  }
  // The same for the answer to a HEAD request: its head alone.
  std::optional<RawAnswer> ReadHeadAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return Read(timeout, false);
  }
  // Whether the server ends the connection (end of file or reset) within
  // `timeout`; what it sends before is dropped.
  bool ClosedWithin(std::chrono::milliseconds timeout);
  // Everything until the server closes or `timeout` runs out.
  std::string ReadAll(std::chrono::milliseconds timeout);

 private:
  enum class Received { kBytes, kEnd, kNothing };

  std::optional<RawAnswer> Read(std::chrono::milliseconds timeout, bool with_body);
  // Reads what comes before `deadline` into buffered_: bytes, the end of
  // the connection (or a reset), or nothing in time.
  Received Receive(std::chrono::steady_clock::time_point deadline);
  // Receive, true for bytes.
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffered_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_RAW_HTTP_POSIX_H_
