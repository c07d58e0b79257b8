/*
 * Reads and writes HTTP by hand over one loopback TCP socket, keeping whatever has arrived but not
 * yet been taken in buffered_. Receive is the only place that waits: it polls until a deadline and
 * appends at most one recv's worth of bytes. Fill, Read, ClosedWithin and ReadAll each loop over
 * it against one deadline fixed when they start. Read frames one answer out of the buffer and
 * erases only what it used, so the bytes of a pipelined next answer stay for the following call.
 */
#include "tests/support/raw_http_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "tests/support/socket_posix.h"

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, clamped at 0, so a deadline already past makes poll return
// at once instead of waiting without end on a negative timeout.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Starts after the first CRLF to skip the status line. Because head ends with CRLF, next is found
// for each header line, and the loop stops once at + 2 reaches the end. Lines without a colon are
// passed over, and the first match wins.
std::string RawAnswer::Header(std::string_view name) const {
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string_view line = std::string_view(head).substr(at + 2, next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && base::EqualFoldAscii(line.substr(0, colon), name)) {
      return std::string(base::TrimSpace(line.substr(colon + 1)));
    }
    at = next;
  }
  return "";
}

// A failed connect closes the socket and leaves fd_ at -1, which every other member treats as a
// closed connection.
RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) { return fd_ >= 0 && SendAll(fd_, bytes.data(), bytes.size()); }

void RawConnection::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// EINTR from poll or recv retries with the time still left. A timeout or another poll error gives
// kNothing, while recv returning 0 (end of file) or an error such as a reset gives kEnd.
RawConnection::Received RawConnection::Receive(Clock::time_point deadline) {
  if (fd_ < 0) return Received::kEnd;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Received::kNothing;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Received::kEnd;
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return Received::kBytes;
  }
}

bool RawConnection::Fill(Clock::time_point deadline) { return Receive(deadline) == Received::kBytes; }

std::optional<RawAnswer> RawConnection::Read(std::chrono::milliseconds timeout, bool with_body) {
  const auto deadline = Clock::now() + timeout;
  std::size_t head_end;
  while ((head_end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) return std::nullopt;
  }
  RawAnswer answer;
  // The head keeps the CRLF of its last header line so that Header finds the end of every line;
  // `at` points just past the blank line.
  answer.head = buffered_.substr(0, head_end + 2);
  std::size_t at = head_end + 4;
  const std::string_view status_line = std::string_view(answer.head).substr(0, answer.head.find("\r\n"));
  // The status digits sit at offsets 9 to 11, e.g. "HTTP/1.1 404 Not Found" gives 404, so anything
  // shorter than 12 characters is no answer.
  if (status_line.size() < 12) return std::nullopt;
  std::from_chars(status_line.data() + 9, status_line.data() + 12, answer.status);
  const bool no_body = !with_body || answer.status / 100 == 1 || answer.status == 204 || answer.status == 304;
  const std::string length = answer.Header("Content-Length");
  if (no_body) {
    // nothing follows the head
  } else if (base::EqualFoldAscii(answer.Header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      std::size_t line_end;
      while ((line_end = buffered_.find("\r\n", at)) == std::string::npos) {
        if (!Fill(deadline)) return std::nullopt;
      }
      // strtoul stops at the first character that is not hex, so a chunk extension after the size
      // is ignored. A chunk needs its size line, data and CRLF: for "5\r\nhello\r\n" with line_end
      // at 1 that is 1 + 2 + 5 + 2 = 10 bytes.
      const std::size_t size = std::strtoul(buffered_.c_str() + at, nullptr, 16);
      while (buffered_.size() < line_end + 2 + size + 2) {
        if (!Fill(deadline)) return std::nullopt;
      }
      answer.body.append(buffered_, line_end + 2, size);
      at = line_end + 2 + size + 2;
      // The zero-size chunk ends the body; its CRLF is consumed as for any other chunk.
      if (size == 0) break;
    }
  } else {
    // Without Content-Length the body is taken as empty, not read up to the end of the connection.
    const std::size_t size = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
    while (buffered_.size() < at + size) {
      if (!Fill(deadline)) return std::nullopt;
    }
    answer.body = buffered_.substr(at, size);
    at += size;
  }
  buffered_.erase(0, at);
  return answer;
}

// Drops data as it arrives; true only on kEnd, false when the deadline passes with the connection
// still open.
bool RawConnection::ClosedWithin(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const Received received = Receive(deadline);
    buffered_.clear();
    if (received != Received::kBytes) return received == Received::kEnd;
  }
}

// Collects until the deadline or the end of the connection, then hands over the buffer and leaves
// it empty.
std::string RawConnection::ReadAll(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Fill(deadline)) {
  }
  return std::exchange(buffered_, std::string());
}

}  // namespace velmora::testing
