/*
 * Writes and reads HTTP dates. Parsing tries the three layouts in a fixed order, and each layout
 * is a small function driving a Reader. The Reader eats the text piece by piece and latches any
 * miss, so the steps run unchecked and done() decides once at the end. A parsed date is then
 * checked for day of month and time of day against its own year, and timegm turns it into seconds,
 * read as UTC.
 */
#include "gateway/http_date.h"

#include <array>
#include <cstdio>

namespace velmora::gateway {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a date from the front of its text, one piece at a time; any piece
// that is not there makes the reader fail for good.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool ok() const { return ok_; }
  bool done() const { return ok_ && text_.empty(); }

  void Literal(std::string_view literal) {
    // Once failed, the reader stays failed even where the literal would match.
    if (ok_ && text_.substr(0, literal.size()) == literal) {
      text_.remove_prefix(literal.size());
    } else {
      ok_ = false;
    }
  }
  // Exactly `count` digits.
  int Digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!ok_ || text_.empty() || text_[0] < '0' || text_[0] > '9') {
        ok_ = false;
        return 0;
      }
      // Digits(4) tops out at 9999, so the value cannot overflow an int.
      value = value * 10 + (text_[0] - '0');
      text_.remove_prefix(1);
    }
    return value;
  }
  // One of `names`, as its index.
  template <std::size_t N>
  int OneOf(const std::array<std::string_view, N>& names) {
    // The first name that prefixes the text wins; no name in these tables is a prefix of another.
    for (std::size_t i = 0; i < N && ok_; ++i) {
      if (text_.substr(0, names[i].size()) == names[i]) {
        text_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return 0;
  }
  // "HH:MM:SS".
  void Time(std::tm* tm) {
    tm->tm_hour = Digits(2);
    Literal(":");
    tm->tm_min = Digits(2);
    Literal(":");
    tm->tm_sec = Digits(2);
  }

 private:
  std::string_view text_;
  bool ok_ = true;
};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool InRange(const std::tm& tm, int year) {
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // tm_mon is 0 to 11 here, since OneOf returns an index, or 0 on failure.
  const int days = kMonthDays[tm.tm_mon] + (tm.tm_mon == 1 && IsLeap(year) ? 1 : 0);
  // Allowing tm_sec up to 60 lets a leap second through; Digits never yields a negative, so no
  // lower bounds on the time are needed.
  return tm.tm_mday >= 1 && tm.tm_mday <= days && tm.tm_hour <= 23 && tm.tm_min <= 59 && tm.tm_sec <= 60;
}

std::optional<std::tm> ImfFixdate(std::string_view text) {
  std::tm tm{};
  Reader r(text);
  r.OneOf(kDays);
  r.Literal(", ");
  tm.tm_mday = r.Digits(2);
  r.Literal(" ");
  tm.tm_mon = r.OneOf(kMonths);
  r.Literal(" ");
  // On failure Digits returns 0, which gives a year field of -1900 that the done() check then
  // discards.
  tm.tm_year = r.Digits(4) - 1900;
  r.Literal(" ");
  r.Time(&tm);
  r.Literal(" GMT");
  if (!r.done()) return std::nullopt;
  return tm;
}

std::optional<std::tm> Rfc850(std::string_view text, int this_year) {
  std::tm tm{};
  Reader r(text);
  r.OneOf(kLongDays);
  r.Literal(", ");
  tm.tm_mday = r.Digits(2);
  r.Literal("-");
  tm.tm_mon = r.OneOf(kMonths);
  r.Literal("-");
  const int yy = r.Digits(2);
  r.Literal(" ");
  r.Time(&tm);
  r.Literal(" GMT");
  if (!r.done()) return std::nullopt;
  // With this_year 2026: yy 75 gives 2075, within 2076, so it is kept; yy 77 gives 2077, past
  // 2076, so it becomes 1977.
  int year = this_year - this_year % 100 + yy;
  if (year > this_year + 50) year -= 100;
  tm.tm_year = year - 1900;
  return tm;
}

std::optional<std::tm> Asctime(std::string_view text) {
  std::tm tm{};
  Reader r(text);
  r.OneOf(kDays);
  r.Literal(" ");
  tm.tm_mon = r.OneOf(kMonths);
  r.Literal(" ");
  // asctime pads a one-digit day with a space, as in "Sun Nov  6", which puts a second space at
  // index 8; that index holds because day and month names are three letters.
  if (text.size() > 8 && text[8] == ' ') {
    r.Literal(" ");
    tm.tm_mday = r.Digits(1);
  } else {
    tm.tm_mday = r.Digits(2);
  }
  r.Literal(" ");
  r.Time(&tm);
  r.Literal(" ");
  tm.tm_year = r.Digits(4) - 1900;
  if (!r.done()) return std::nullopt;
  return tm;
}

}  // namespace

std::string FormatHttpDate(std::time_t seconds) {
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char out[32];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday].data(), tm.tm_mday,
                kMonths[tm.tm_mon].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text, std::time_t now) {
  std::tm today{};
  gmtime_r(&now, &today);
  std::optional<std::tm> tm = ImfFixdate(text);
  if (!tm) tm = Rfc850(text, today.tm_year + 1900);
  if (!tm) tm = Asctime(text);
  // Checking Feb 29 needs the parsed year, e.g. 2000 passes and 2001 fails.
  if (!tm || !InRange(*tm, tm->tm_year + 1900)) return std::nullopt;
  return timegm(&*tm);
}

}  // namespace velmora::gateway
