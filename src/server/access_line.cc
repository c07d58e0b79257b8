/*
 * Formats one AccessRecord as a single log line appended to a string: a UTC timestamp with
 * milliseconds, then space-separated fields. AppendField escapes the texts, and AppendNumber and
 * AppendPadded write the numbers with std::to_chars. The date and time up to the second are cached
 * per thread and rebuilt only when the second changes, so lines within one second skip gmtime_r
 * and snprintf.
 */
#include "server/access_line.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace velmora::server {
namespace {

// Writes its own leading space, so callers add no separator before a text field; an empty field
// becomes "-".
void AppendField(std::string& out, std::string_view text) {
  out += ' ';
  if (text.empty()) {
    out += '-';
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes up to 0x20 (controls and the space), DEL and the backslash become \xHH, e.g. "a b"
    // gives "a\x20b". Escaping the backslash keeps a literal "\x41" in a path from reading as an
    // escape. Bytes from 0x80 up pass unchanged.
    if (byte <= 0x20 || byte == 0x7f || c == '\\') {
      // High nibble, then low: 0x0d gives "\x0d".
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      out.append(escaped, sizeof escaped);
    } else {
      out += c;
    }
  }
}

void AppendNumber(std::string& out, std::uint64_t n) {
  // 24 chars hold the 20 decimal digits of the largest uint64_t, so to_chars cannot run out of
  // room, and its ptr marks the end of the digits.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// `n` in at least `width` digits, zeros in front.
void AppendPadded(std::string& out, std::uint64_t n, std::size_t width) {
  char digits[24];
  const std::size_t size = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  // E.g. n = 5, width 3: size is 1, so "00" goes in front of "5", giving "005". A longer number is
  // written whole.
  if (size < width) out.append(width - size, '0');
  out.append(digits, size);
}

}  // namespace

void AppendAccessLine(std::string& out, const AccessRecord& record) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<milliseconds>(record.time.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(since_epoch).count());
  // The date and time to the second, made again only when the second changes.
  thread_local std::time_t cached_second = -1;
  // thread_local gives each thread its own cache, so no lock is needed.
  thread_local char cached[80];
  if (seconds != cached_second) {
    cached_second = seconds;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    // The trailing "." leaves the milliseconds to be appended after the cached part.
    std::snprintf(cached, sizeof cached, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  out += cached;
  // The milliseconds within the second, e.g. 1735787045678 % 1000 = 678.
  AppendPadded(out, static_cast<std::uint64_t>(since_epoch.count() % 1000), 3);
  out += 'Z';
  AppendField(out, record.client);
  AppendField(out, record.host);
  AppendField(out, record.method);
  AppendField(out, record.path);
  // Numbers do not go through AppendField, so their separating space is added here.
  out += ' ';
  AppendNumber(out, static_cast<std::uint64_t>(record.status));
  out += ' ';
  AppendNumber(out, record.bytes_sent);
  out += ' ';
  AppendNumber(out, record.bytes_received);
  out += ' ';
  // The duration is in microseconds and is written as milliseconds with three decimals: 1204 µs
  // gives "1", ".", "204".
  const auto micros = static_cast<std::uint64_t>(record.duration.count());
  AppendNumber(out, micros / 1000);
  out += '.';
  AppendPadded(out, micros % 1000, 3);
  AppendField(out, record.kind);
  out += '\n';
}

}  // namespace velmora::server
