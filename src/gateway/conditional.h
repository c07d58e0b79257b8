// The conditional and partial parts of a GET or HEAD (RFC 9110, sections 13
// and 14): If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since,
// a single byte Range and If-Range.
#ifndef VELMORA_GATEWAY_CONDITIONAL_H_
#define VELMORA_GATEWAY_CONDITIONAL_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "gateway/message.h"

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
// "bytes=a-" or "bytes=-n" (a suffix), the end cut to the file. A header
// that cannot be read, another unit, a range whose end is before its start
// and several ranges are all ignored (kWhole), as RFC 9110 allows.
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

// Whether the If-None-Match header `header` names `etag` (a quoted tag),
// weak tags compared weakly, or is "*".
bool EtagMatches(std::string_view header, std::string_view etag);

// The validators of the representation a request would get.
struct Validators {
  std::string_view etag;                   // a strong quoted tag; "" when there is none
  std::optional<std::time_t> last_modified;
  // Last-Modified is at least a second before the answer's own time, so
  // that two versions cannot share it (RFC 9110, section 8.8.2.2).
  bool last_modified_strong = false;
};

enum class Precondition {
  kProceed,      // answer as usual
  kNotModified,  // 304
  kFailed,       // 412
};

// If-Match, If-Unmodified-Since, If-None-Match and If-Modified-Since of a
// GET or HEAD `request`, evaluated in RFC 9110's order (section 13.2.2) at
// time `now`. A date that does not parse counts as absent.
Precondition EvaluatePreconditions(const Request& request, const Validators& validators, std::time_t now);

// Whether the If-Range header `header` lets a Range apply: an entity tag
// that equals `validators.etag` strongly, or a date equal to a strong
// Last-Modified. Anything else (a weak tag, another date, a date that does
// not parse) does not, and the whole representation is sent.
bool IfRangeHolds(std::string_view header, const Validators& validators, std::time_t now);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_CONDITIONAL_H_
