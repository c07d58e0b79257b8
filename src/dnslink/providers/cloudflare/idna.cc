/*
 * Converts domain names between Unicode and the ASCII xn-- form, label by label. MapLabels splits
 * on dots. LabelToAscii decodes UTF-8, lowercases with ToLower and runs PunycodeEncode;
 * LabelToUnicode strips the prefix, runs PunycodeDecode and writes UTF-8 again. A label that
 * cannot be converted, through bad UTF-8, overflow or a bad digit, comes back unchanged and does
 * not fail the whole name. Both Punycode directions use 32-bit arithmetic, with checks that return
 * nullopt before a value would wrap.
 */
#include "dnslink/providers/cloudflare/idna.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace velmora::dnslink::cloudflare {
namespace {

// RFC 3492 section 5: the Punycode parameters.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kAcePrefix = "xn--";

std::uint32_t Adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  // Trace of Adapt(700, 1, true): 700/700 is 1 and adding 1/1 gives 2. Since 2 is not above 455,
  // the loop is skipped and the result is 36*2/(2+38) = 1.
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t Threshold(std::uint32_t k, std::uint32_t bias) {
  // With bias 72: k=36 gives 1, k=80 gives 8 and k=108 gives 26.
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

// Digits 0 to 25 become 'a' to 'z' and 26 to 35 become '0' to '9'. The encoder writes only lower
// case, while DecodeDigit accepts both cases.
char EncodeDigit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::uint32_t> DecodeDigit(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return std::nullopt;
}

// Strict UTF-8 decoding (no overlong forms, no surrogates).
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // Lead byte 0xxxxxxx means length 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4. A stray
    // continuation byte, a lead of 0xF8 or above, or a sequence cut off by the end fails.
    std::size_t len = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return std::nullopt;
    // 0x7F >> len keeps the lead byte's payload bits: 5 for length 2, 4 for 3 and 3 for 4.
    char32_t cp = len == 1 ? byte : byte & (0x7F >> len);
    for (std::size_t j = 1; j < len; ++j) {
      auto cont = static_cast<unsigned char>(text[i + j]);
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cont & 0x3F);
    }
    static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum per length rejects overlong forms; for example, C0 80 decodes to 0, which is
    // below 0x80 for two bytes.
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Writes the shortest form of cp. Its inputs come from DecodeUtf8 or PunycodeDecode, which both
// keep cp at or below 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Lower case for ASCII and for the capitals of Latin-1, Latin Extended-A,
// Greek and Cyrillic, which is what domain names mostly carry.
char32_t ToLower(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  // Each branch shifts a range of capitals by a fixed offset. In Latin Extended-A, capitals and
  // small letters alternate, so the capital has the parity given by its range and the small letter
  // is the next code point.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0 && cp != 0x130) return cp + 1;  // not the dotted I
  if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
  if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
  if (cp == 0x178) return 0xFF;
  if ((cp == 0x179 || cp == 0x17B || cp == 0x17D)) return cp + 1;
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

bool StartsWithAcePrefix(std::string_view label) {
  if (label.size() < kAcePrefix.size()) return false;
  for (std::size_t i = 0; i < kAcePrefix.size(); ++i) {
    char c = label[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != kAcePrefix[i]) return false;
  }
  return true;
}

std::string LabelToAscii(std::string_view label) {
  bool ascii = true;
  for (char c : label) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Pure ASCII labels, including ones already starting with xn--, pass through unchanged and are
  // not lowercased.
  if (ascii) return std::string(label);
  std::optional<std::u32string> cps = DecodeUtf8(label);
  if (!cps) return std::string(label);
  // Lowercasing comes before encoding, so two spellings that differ only in these capitals give
  // the same xn-- label.
  for (char32_t& cp : *cps) cp = ToLower(cp);
  std::optional<std::string> encoded = PunycodeEncode(*cps);
  if (!encoded) return std::string(label);
  return std::string(kAcePrefix) + *encoded;
}

std::string LabelToUnicode(std::string_view label) {
  if (!StartsWithAcePrefix(label)) return std::string(label);
  std::optional<std::u32string> cps = PunycodeDecode(label.substr(kAcePrefix.size()));
  if (!cps) return std::string(label);
  std::string out;
  for (char32_t cp : *cps) AppendUtf8(out, cp);
  return out;
}

template <typename Fn>
std::string MapLabels(std::string_view domain, Fn fn) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = domain.find('.', start);
    // An empty label, as in "a..b" or a trailing dot, is passed to fn as "", and the dots are
    // kept.
    out += fn(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    out.push_back('.');
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> PunycodeEncode(const std::u32string& code_points) {
  std::string out;
  // Basic code points are copied in their input order. The '-' that separates them from the digits
  // is written only when at least one was copied.
  for (char32_t cp : code_points) {
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
  }
  const auto basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint32_t n = kInitialN;
  std::uint32_t delta = 0;
  std::uint32_t bias = kInitialBias;
  while (handled < code_points.size()) {
    std::uint32_t m = kMax;
    for (char32_t cp : code_points) {
      if (cp >= n && cp < m) m = cp;
    }
    // Checks that delta + (m - n) * (handled + 1) fits in 32 bits before adding it.
    if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t cp : code_points) {
      // Each smaller code point adds one to delta; a wrap to 0 is reported as overflow.
      if (cp < n && ++delta == 0) return std::nullopt;
      if (cp != n) continue;
      std::uint32_t q = delta;
      // Writes q as a variable-length number in which the first digit below its threshold ends it.
      for (std::uint32_t k = kBase;; k += kBase) {
        std::uint32_t t = Threshold(k, bias);
        if (q < t) break;
        out.push_back(EncodeDigit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(EncodeDigit(q));
      // Only the first code point after the basic ones uses the damped adaptation.
      bias = Adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> PunycodeDecode(std::string_view text) {
  std::u32string out;
  // Only the last '-' separates, so earlier hyphens belong to the basic part. Without any '-', the
  // whole text is digits.
  std::size_t delimiter = text.rfind('-');
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      auto c = static_cast<unsigned char>(text[j]);
      if (c >= 0x80) return std::nullopt;
      out.push_back(c);
    }
    in = delimiter + 1;
  }
  std::uint32_t n = kInitialN;
  std::uint32_t i = 0;
  std::uint32_t bias = kInitialBias;
  while (in < text.size()) {
    std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= text.size()) return std::nullopt;
      std::optional<std::uint32_t> digit = DecodeDigit(text[in++]);
      if (!digit) return std::nullopt;
      if (*digit > (kMax - i) / w) return std::nullopt;
      i += *digit * w;
      std::uint32_t t = Threshold(k, bias);
      if (*digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(out.size() + 1);
    // count is the output length after this insertion: i / count advances n and i % count is the
    // insert position.
    bias = Adapt(i - old_i, count, old_i == 0);
    if (i / count > kMax - n) return std::nullopt;
    n += i / count;
    i %= count;
    // A decoded value that is ASCII, a surrogate or above 0x10FFFF is rejected, so AppendUtf8
    // never receives it.
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

std::string DomainToAscii(std::string_view domain) { return MapLabels(domain, LabelToAscii); }

std::string DomainToUnicode(std::string_view domain) { return MapLabels(domain, LabelToUnicode); }

}  // namespace velmora::dnslink::cloudflare
