#include "server/head_scan.h"

namespace velmora::server {

HeadScan::Verdict HeadScan::Scan(std::string_view bytes) {
  for (; seen_ < bytes.size(); ++seen_) {
    const char c = bytes[seen_];
    const bool in_request_line = where_ == Where::kRequestLine;
    if (!in_request_line && ++header_bytes_ > limits_.max_header_bytes) return Refuse(431);
    if (after_cr_) {
      if (c != '\n') return Refuse(400);  // a CR alone
      after_cr_ = false;
      const Verdict verdict = EndOfLine(seen_ + 1);
      if (verdict != Verdict::kMore) {
        ++seen_;
        return verdict;
      }
      continue;
    }
    if (c == '\n') return Refuse(400);  // a line ended by LF alone
    if (c == '\r') {
      after_cr_ = true;
      continue;
    }
    switch (where_) {
      case Where::kRequestLine:
        if (++line_bytes_ > limits_.max_request_line) return Refuse(414);
        break;
      case Where::kLineStart:
        // A blank here folds the line into the one before (obsolete line
        // folding), and a colon leaves the name empty.
        if (c == ' ' || c == '\t' || c == ':') return Refuse(400);
        where_ = Where::kName;
        break;
      case Where::kName:
        if (c == ':') {
          where_ = Where::kValue;
        } else if (c == ' ' || c == '\t') {
          return Refuse(400);  // white space inside the name or before the colon
        }
        break;
      case Where::kValue:
        break;
    }
  }
  return Verdict::kMore;
}

HeadScan::Verdict HeadScan::EndOfLine(std::size_t next) {
  switch (where_) {
    case Where::kRequestLine:
      if (line_bytes_ == 0) {
        // An empty line before the request line: skipped, within the
        // request line's own allowance.
        if (next > limits_.max_request_line) return Refuse(400);
        start_ = next;
        return Verdict::kMore;
      }
      where_ = Where::kLineStart;
      return Verdict::kMore;
    case Where::kLineStart:
      end_ = next;
      return Verdict::kComplete;
    case Where::kName:
      return Refuse(400);  // a field line without a colon
    case Where::kValue:
      if (++lines_ > limits_.max_header_lines) return Refuse(431);
      where_ = Where::kLineStart;
      return Verdict::kMore;
  }
  return Verdict::kMore;
}

}  // namespace velmora::server
