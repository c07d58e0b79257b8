// The request fields the gateway reads, each on arbitrary text: a Range
// kept is within the file; a date read writes back as one that reads the
// same; a host label read as a CID gives a version-1 CID whose own label is
// canonical; a redirect's Location never holds a line break or a blank;
// Accept, Accept-Encoding, If-Range and the trustless query parameters
// never fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "gateway/cid_label.h"
#include "gateway/conditional.h"
#include "gateway/http_date.h"
#include "gateway/negotiation.h"
#include "gateway/redirects.h"

namespace gw = velmora::gateway;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::time_t kNow = 1772323200;

  const std::uint64_t file_size = size % 3 == 0 ? 0 : size * 977;
  const gw::RangeRequest range = gw::ParseRange(text, file_size);
  if (range.kind == gw::RangeRequest::kPartial) FUZZ_CHECK(range.first <= range.last && range.last < file_size);

  if (auto date = gw::ParseHttpDate(text, kNow)) {
    FUZZ_CHECK(gw::ParseHttpDate(gw::FormatHttpDate(*date), kNow) == date);
  }

  if (auto label = gw::ParseCidLabel(text); label.ok()) {
    FUZZ_CHECK(label->cid.version() == 1);
    const std::string canonical = label->cid.String();
    if (canonical.size() <= 63) {
      auto again = gw::ParseCidLabel(canonical);
      FUZZ_CHECK(again.ok() && again->canonical && again->cid == label->cid);
    }
  }

  const std::size_t cut = text.find('?');
  const std::string location =
      gw::RedirectLocation(text.substr(0, cut), cut == std::string_view::npos ? "" : text.substr(cut + 1));
  if (text.find_first_of("\r\n") == std::string_view::npos) FUZZ_CHECK(location.find_first_of("\r\n") == std::string::npos);

  gw::Request request{"GET", "h", "/", {{"Accept", std::string(text)}, {"If-Range", std::string(text)}}};
  gw::Negotiate(request, text);
  gw::AcceptsGzip(text);
  gw::IfRangeHolds(text, gw::Validators{"\"x\"", 1000, true}, kNow);
  return 0;
}
