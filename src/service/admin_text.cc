/*
 * Formats and parses admin text. Escaped makes store text printable: it turns invalid bytes and
 * control characters into hex escapes and doubles backslashes. UtcTime writes seconds as an ISO
 * 8601 UTC time. ParseBytes, ParseDuration and ParseCount each read a leading decimal number
 * through LeadingNumber, then check the unit that follows.
 */
#include "service/admin_text.h"

#include <ctime>
#include <limits>

#include "base/text.h"
#include "codec/json_record_utf8.h"

namespace velmora::service {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  // Two lower-case hex digits of the low byte: 0x1b gives "1b".
  out += kDigits[(value >> 4) & 0xf];
  out += kDigits[value & 0xf];
}

// The digits at the front of `text` as a number and the rest; nothing when
// there are none or they overflow.
std::optional<std::pair<std::int64_t, std::string_view>> LeadingNumber(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::optional<std::int64_t> number = base::ParseInt(text.substr(0, digits));
  if (!number) return std::nullopt;
  return std::make_pair(*number, text.substr(digits));
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const codec::json_internal::Rune rune = codec::json_internal::DecodeRune(text, i);
    // The byte at i is shown as \xNN, so a tab becomes \x09; i then advances by rune.size.
    if (!rune.valid || rune.value < 0x20 || rune.value == 0x7f) {
      AppendHex(out, "\\x", static_cast<unsigned char>(text[i]));
    } else if (rune.value >= 0x80 && rune.value <= 0x9f) {
      AppendHex(out, "\\u00", static_cast<unsigned>(rune.value));
    } else if (rune.value == '\\') {
      out += "\\\\";
    } else {
      out.append(text.substr(i, rune.size));
    }
    i += rune.size;
  }
  return out;
}

std::string UtcTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  // The 32-byte buffer fits the 20 characters this format gives for a four-digit year.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

base::Result<std::int64_t> ParseBytes(std::string_view text) {
  const base::Error bad("invalid size \"" + std::string(text) + "\" (want bytes, e.g. 500M or 10G)");
  auto number = LeadingNumber(text);
  if (!number) return bad;
  const std::string unit = base::LowerAscii(number->second);
  int shift = -1;
  if (unit.empty()) shift = 0;
  if (unit == "k" || unit == "kib") shift = 10;
  if (unit == "m" || unit == "mib") shift = 20;
  if (unit == "g" || unit == "gib") shift = 30;
  if (unit == "t" || unit == "tib") shift = 40;
  // Units are binary: 500M gives 500 << 20 = 524288000. The check refuses any number whose shift
  // would pass the int64 maximum.
  if (shift < 0 || number->first > (std::numeric_limits<std::int64_t>::max() >> shift)) return bad;
  return number->first << shift;
}

base::Result<std::chrono::seconds> ParseDuration(std::string_view text) {
  const base::Error bad("invalid duration \"" + std::string(text) + "\" (want e.g. 90s, 30m, 24h or 7d)");
  auto number = LeadingNumber(text);
  // Zero, a bare number and any suffix longer than one character are refused, so 0s, 90 and 90sec
  // all fail.
  if (!number || number->first == 0 || number->second.size() != 1) return bad;
  std::int64_t unit = 0;
  switch (number->second[0]) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return bad;
  }
  // At most about 100 years: far past any useful setting, far from overflow.
  if (number->first > 3'153'600'000 / unit) return bad;
  return std::chrono::seconds(number->first * unit);
}

base::Result<int> ParseCount(std::string_view name, std::string_view text) {
  auto number = LeadingNumber(text);
  // No unit may follow, and the range from 1 to 1000000 fits the int of the cast below.
  if (!number || !number->second.empty() || number->first < 1 || number->first > 1'000'000) {
    return base::Error("invalid --" + std::string(name) + " \"" + std::string(text) + "\" (want a whole number from 1)");
  }
  return static_cast<int>(number->first);
}

}  // namespace velmora::service
