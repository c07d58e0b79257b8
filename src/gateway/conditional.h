// The conditional and partial parts of a GET: If-None-Match and a single
// byte Range.
#ifndef VELMORA_GATEWAY_CONDITIONAL_H_
#define VELMORA_GATEWAY_CONDITIONAL_H_

#include <cstdint>
#include <string_view>

namespace velmora::gateway {

struct RangeRequest {
  enum Kind {
    kWhole,          // no Range, or one the server ignores (several ranges, bad syntax)
    kPartial,        // bytes first..last, both within the file
    kUnsatisfiable,  // a well-formed range wholly past the end
  };
  Kind kind = kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// The Range header `header` on a file of `size` bytes: "bytes=a-b",
// "bytes=a-" or "bytes=-n" (a suffix), the end cut to the file.
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

// Whether the If-None-Match header `header` names `etag` (a quoted tag),
// weak tags compared weakly, or is "*".
bool EtagMatches(std::string_view header, std::string_view etag);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_CONDITIONAL_H_
