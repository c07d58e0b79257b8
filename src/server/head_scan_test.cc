/*
 * Tests HeadScan against a table of heads, each scanned twice: whole in one call, and growing by
 * one byte per call. Both runs must give the same verdict, status and head bounds, which shows
 * that the incremental state carries across calls. Small limits make every bound reachable with
 * short strings. A last test checks that Reset clears the counts for the next request.
 */
#include "server/head_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::server {
namespace {

// 32 bytes of request line, 64 bytes of header lines counted with their CRLFs, and 3 field lines.
constexpr HeadScanLimits kLimits{.max_request_line = 32, .max_header_bytes = 64, .max_header_lines = 3};

// The defaulted == compares all four fields; Result fills only those that apply to the verdict and
// leaves the rest zero.
struct Outcome {
  HeadScan::Verdict verdict;
  int status = 0;
  std::size_t start = 0, end = 0;
  bool operator==(const Outcome&) const = default;
};

// Lets gtest print a failing Outcome readably, with the verdict shown as its integer.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "verdict " << static_cast<int>(o.verdict) << " status " << o.status << " head [" << o.start << ", "
            << o.end << ")";
}

Outcome Result(const HeadScan& scan, HeadScan::Verdict verdict) {
  if (verdict == HeadScan::Verdict::kRefused) return {verdict, scan.status()};
  if (verdict == HeadScan::Verdict::kComplete) return {verdict, 0, scan.start(), scan.end()};
  return {verdict};
}

// The bytes given whole, in one Scan.
Outcome Whole(const std::string& bytes) {
  HeadScan scan(kLimits);
  return Result(scan, scan.Scan(bytes));
}

// The same bytes arriving one at a time: a Scan after each.
Outcome ByteByByte(const std::string& bytes) {
  HeadScan scan(kLimits);
  HeadScan::Verdict verdict = HeadScan::Verdict::kMore;
  // Stops at the first verdict other than kMore. Each call passes the prefix from byte 0, as Scan
  // requires.
  for (std::size_t n = 1; n <= bytes.size() && verdict == HeadScan::Verdict::kMore; ++n) {
    verdict = scan.Scan(std::string_view(bytes).substr(0, n));
  }
  return Result(scan, verdict);
}

// Builds runs of leading empty lines.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const HeadScan::Verdict kMore = HeadScan::Verdict::kMore;
const HeadScan::Verdict kComplete = HeadScan::Verdict::kComplete;
const HeadScan::Verdict kRefused = HeadScan::Verdict::kRefused;

TEST(HeadScanTest, TableOfHeads) {
  const std::string line = "GET / HTTP/1.1\r\n";  // 14 bytes before its CRLF
  // end() counts past the final CRLF: 16 bytes for the request line, 9 for "Host: a\r\n" and 2 for
  // the blank line give 27. Two skipped leading CRLFs move start() to 4, and 4 + 16 + 2 gives 22.
  struct Case {
    const char* what;
    std::string bytes;
    Outcome outcome;
  } cases[] = {
      {"a whole head", line + "Host: a\r\n\r\n", {kComplete, 0, 0, 27}},
      {"a head and what follows it", line + "Host: a\r\n\r\nGET", {kComplete, 0, 0, 27}},
      {"a head without fields", line + "\r\n", {kComplete, 0, 0, 18}},
      {"half a head", line + "Host: a\r\n", {kMore}},
      {"a head ending in CR", line + "Host: a\r\n\r", {kMore}},
      {"nothing", "", {kMore}},
      {"empty lines before the request line are skipped", "\r\n\r\n" + line + "\r\n", {kComplete, 0, 4, 22}},
      {"a value with blanks and a tab", line + "X: a b\tc \r\n\r\n", {kComplete, 0, 0, 29}},
      {"a colon in the value", line + "X: a:b\r\n\r\n", {kComplete, 0, 0, 26}},
      {"an empty value", line + "X:\r\n\r\n", {kComplete, 0, 0, 22}},

      {"the request line at its limit", std::string(32, 'a') + "\r\n\r\n", {kComplete, 0, 0, 36}},
      {"the request line over its limit", std::string(33, 'a'), {kRefused, 414}},
      {"the request line over its limit, no end yet", std::string(100, 'a'), {kRefused, 414}},
      {"too many empty lines before the request line", Repeat("\r\n", 17), {kRefused, 400}},
      {"header bytes at their limit", line + "X: " + std::string(57, 'v') + "\r\n\r\n", {kComplete, 0, 0, 80}},
      {"header bytes over their limit", line + "X: " + std::string(58, 'v') + "\r\n\r\n", {kRefused, 431}},
      {"header bytes over their limit, no end yet", line + "X: " + std::string(200, 'v'), {kRefused, 431}},
      {"header lines at their limit", line + "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", {kComplete, 0, 0, 36}},
      {"header lines over their limit", line + "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n", {kRefused, 431}},

      {"a bare LF after the request line", "GET / HTTP/1.1\nHost: a\r\n\r\n", {kRefused, 400}},
      {"a bare LF after a field", line + "Host: a\n\r\n", {kRefused, 400}},
      {"a final blank line of a bare LF", line + "Host: a\r\n\n", {kRefused, 400}},
      {"a bare CR inside a value", line + "Host: a\rb\r\n\r\n", {kRefused, 400}},
      {"a bare CR in the request line", "GET /\r HTTP/1.1\r\n\r\n", {kRefused, 400}},
      {"a folded line (space)", line + "X: a\r\n b\r\n\r\n", {kRefused, 400}},
      {"a folded line (tab)", line + "X: a\r\n\tb\r\n\r\n", {kRefused, 400}},
      {"a blank before the first field", line + " Host: a\r\n\r\n", {kRefused, 400}},
      {"white space before the colon", line + "Host : a\r\n\r\n", {kRefused, 400}},
      {"a tab before the colon", line + "Host\t: a\r\n\r\n", {kRefused, 400}},
      {"white space inside the name", line + "Ho st: a\r\n\r\n", {kRefused, 400}},
      {"a field line without a colon", line + "Hosta\r\n\r\n", {kRefused, 400}},
      {"an empty field name", line + ": a\r\n\r\n", {kRefused, 400}},
  };
  // The limit cases sit on each side of a bound. 32 'a' and two CRLFs end at 36, and a 33rd
  // request-line byte is refused with 414 at once. Header bytes count from after the request
  // line's CRLF, so "X: ", 57 bytes of value, CRLF and the final CRLF make exactly 64, and one
  // more byte gives 431. The seventeenth leading CRLF puts the next offset at 34, over 32, giving
  // 400.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Whole(c.bytes), c.outcome);
    // The byte-by-byte run is where the CR state between calls matters, e.g. a head ending in CR
    // must keep waiting for its LF.
    EXPECT_EQ(ByteByByte(c.bytes), c.outcome);
  }
}

TEST(HeadScanTest, ResetStartsTheNextRequestAfresh) {
  HeadScan scan(kLimits);
  ASSERT_EQ(scan.Scan("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n"), kComplete);
  // Without Reset, seen_ and the line count would carry over from the first head.
  scan.Reset();
  // Three more lines would be six in all: counted afresh, they fit.
  EXPECT_EQ(scan.Scan("GET /a HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n"), kComplete);
  // 17 bytes for "GET /a HTTP/1.1\r\n", 18 for three 6-byte field lines and 2 for the blank line
  // give 37, counted from byte 0.
  EXPECT_EQ(scan.end(), 37u);
}

}  // namespace
}  // namespace velmora::server
