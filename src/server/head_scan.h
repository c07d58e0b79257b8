// A check of a request's head as its raw bytes arrive, before any parser
// sees them: the request line's length (414), the header lines' bytes and
// count (431), and the line framing that RFC 9112 asks a server to refuse
// (400): a bare CR or LF, a folded line, a field line without a colon or
// with white space before it. Empty lines before the request line are
// skipped, as RFC 9112 allows.
//
// Incremental: each Scan looks only at the bytes it has not seen, so a head
// arriving a byte at a time costs no more than one arriving whole.
#ifndef VELMORA_SERVER_HEAD_SCAN_H_
#define VELMORA_SERVER_HEAD_SCAN_H_

#include <cstddef>
#include <string_view>

namespace velmora::server {

struct HeadScanLimits {
  std::size_t max_request_line;
  std::size_t max_header_bytes;
  std::size_t max_header_lines;
};

class HeadScan {
 public:
  enum class Verdict { kMore, kComplete, kRefused };

  explicit HeadScan(const HeadScanLimits& limits) : limits_(limits) {}

  // `bytes` holds the head as received so far (and perhaps what follows
  // it), always from the same first byte. kComplete: the head is
  // [start(), end()); kRefused: answer status().
  Verdict Scan(std::string_view bytes);
  // Forgets everything, for the next request.
  void Reset() { *this = HeadScan(limits_); }

  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  int status() const { return status_; }

 private:
  enum class Where { kRequestLine, kLineStart, kName, kValue };

  Verdict Refuse(int status) {
    status_ = status;
    return Verdict::kRefused;
  }
  Verdict EndOfLine(std::size_t next);

  HeadScanLimits limits_;
  Where where_ = Where::kRequestLine;
  bool after_cr_ = false;
  std::size_t seen_ = 0;         // bytes looked at
  std::size_t start_ = 0;        // the request line's first byte
  std::size_t line_bytes_ = 0;   // of the request line so far
  std::size_t header_bytes_ = 0; // of the header lines so far, line ends included
  std::size_t lines_ = 0;        // header lines so far
  std::size_t end_ = 0;
  int status_ = 0;
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_HEAD_SCAN_H_
