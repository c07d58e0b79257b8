/*
 * Percent-encodes byte by byte. Unreserved bytes are copied, a blank may become '+', and every
 * other byte becomes % and two upper-case hex digits. This includes each byte of a multi-byte
 * UTF-8 character, so '/' gives %2F and 0xE9 gives %E9.
 */
#include "codec/percent.h"

namespace velmora::codec {
namespace {

bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::string PercentEscape(std::string_view text, bool blank_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (Unreserved(c)) {
      out.push_back(c);
    } else if (c == ' ' && blank_as_plus) {
      out.push_back('+');
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

}  // namespace velmora::codec
