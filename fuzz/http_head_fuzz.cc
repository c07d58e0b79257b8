// The HTTP server's reading of a request on arbitrary bytes: HeadScan over
// them whole and in two pieces (split where the first byte says), then,
// for a whole head, Beast's parser with the server's checks, and what
// follows the head as a chunked body. The two ways of scanning agree; a
// refusal is one of the statuses the server answers with; a head that
// passes gives a request within the limits; a body never exceeds its cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "server/head_scan.h"
#include "server/request_parser.h"

namespace {

using velmora::server::HeadScan;

constexpr velmora::server::HeadScanLimits kLimits{.max_request_line = 256, .max_header_bytes = 1024,
                                                  .max_header_lines = 16};
constexpr std::size_t kMaxBody = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HeadScan whole(kLimits);
  const HeadScan::Verdict verdict = whole.Scan(bytes);
  HeadScan pieces(kLimits);
  const std::size_t split = size == 0 ? 0 : data[0] % size;
  HeadScan::Verdict in_pieces = pieces.Scan(bytes.substr(0, split));
  if (in_pieces == HeadScan::Verdict::kMore) in_pieces = pieces.Scan(bytes);
  FUZZ_CHECK(in_pieces == verdict);
  if (verdict == HeadScan::Verdict::kRefused) {
    FUZZ_CHECK(whole.status() == 400 || whole.status() == 414 || whole.status() == 431);
    FUZZ_CHECK(pieces.status() == whole.status());
    return 0;
  }
  if (verdict == HeadScan::Verdict::kMore) return 0;
  FUZZ_CHECK(pieces.start() == whole.start() && pieces.end() == whole.end());
  FUZZ_CHECK(whole.start() < whole.end() && whole.end() <= size);

  velmora::server::Request request;
  std::string body;
  velmora::server::RequestParser parser(request, body, kMaxBody);
  const int refusal = parser.ParseHead(bytes.substr(whole.start(), whole.end() - whole.start()));
  FUZZ_CHECK(refusal == 0 || refusal == 400 || refusal == 501);
  if (refusal != 0) return 0;
  FUZZ_CHECK(!request.method.empty() && !request.target.empty());
  FUZZ_CHECK(request.headers.size() <= kLimits.max_header_lines);
  if (!parser.chunked()) return 0;
  int status = 0;
  const std::size_t used = parser.PutChunked(bytes.substr(whole.end()), status);
  FUZZ_CHECK(used <= size - whole.end());
  FUZZ_CHECK(status == 0 || status == 400 || status == 413);
  FUZZ_CHECK(body.size() <= kMaxBody);
  return 0;
}
