// The base64 decoder on arbitrary text, and the encoder on arbitrary bytes:
// encoding then decoding gives the bytes back, and text that decodes encodes
// to text that decodes to the same bytes. A failure names an offset inside
// the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  velmora::base::Result<std::string> round = velmora::codec::Base64Decode(velmora::codec::Base64Encode(bytes));
  FUZZ_CHECK(round.ok());
  FUZZ_CHECK(*round == bytes);

  velmora::base::Result<std::string> decoded = velmora::codec::Base64Decode(bytes);
  if (!decoded.ok()) {
    const std::string prefix = "illegal base64 data at input byte ";
    const std::string& text = decoded.error().message();
    FUZZ_CHECK(text.rfind(prefix, 0) == 0);
    FUZZ_CHECK(std::stoull(text.substr(prefix.size())) <= size);
    return 0;
  }
  FUZZ_CHECK(decoded->size() <= size / 4 * 3);
  velmora::base::Result<std::string> again = velmora::codec::Base64Decode(velmora::codec::Base64Encode(*decoded));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *decoded);
  return 0;
}
