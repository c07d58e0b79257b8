#include "http/retry_after.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"

namespace velmora::http {
namespace {

constexpr std::uint64_t kLongestSeconds = 1'000'000'000;

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of a string of digits, cut to kLongestSeconds.
std::uint64_t Number(std::string_view digits) {
  std::uint64_t n = 0;
  for (char c : digits) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > kLongestSeconds) n = kLongestSeconds;
  }
  return n;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The words of a date, split at spaces, commas and dashes.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ' ' || s[i] == ',' || s[i] == '-') {
      if (i > start) words.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

// 1 to 12 for "Jan" to "Dec", else 0.
unsigned MonthOf(std::string_view word) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (unsigned m = 0; m < 12; ++m) {
    if (base::EqualFoldAscii(word, kMonths[m])) return m + 1;
  }
  return 0;
}

// "hh:mm:ss" as seconds into the day.
std::optional<std::chrono::seconds> TimeOfDay(std::string_view word) {
  if (word.size() != 8 || word[2] != ':' || word[5] != ':') return std::nullopt;
  const std::string_view h = word.substr(0, 2), m = word.substr(3, 2), s = word.substr(6, 2);
  if (!AllDigits(h) || !AllDigits(m) || !AllDigits(s)) return std::nullopt;
  if (Number(h) > 23 || Number(m) > 59 || Number(s) > 60) return std::nullopt;
  return std::chrono::hours(Number(h)) + std::chrono::minutes(Number(m)) + std::chrono::seconds(Number(s));
}

// An HTTP date: a weekday, the day, the month, the year (two digits in the
// RFC 850 form), the time and "GMT" (none in the asctime form), in the
// order of one of the three forms; the day always comes before the year.
std::optional<std::chrono::sys_seconds> HttpDate(std::string_view text, std::chrono::system_clock::time_point now) {
  const std::vector<std::string_view> words = Words(text);
  if (words.size() != 5 && words.size() != 6) return std::nullopt;
  unsigned month = 0;
  std::optional<std::chrono::seconds> time;
  std::vector<std::string_view> numbers;
  for (std::size_t i = 1; i < words.size(); ++i) {  // words[0] is the weekday
    if (unsigned m = MonthOf(words[i]); m != 0 && month == 0) {
      month = m;
    } else if (words[i].find(':') != std::string_view::npos && !time) {
      time = TimeOfDay(words[i]);
      if (!time) return std::nullopt;
    } else if (AllDigits(words[i])) {
      numbers.push_back(words[i]);
    } else if (words[i] != "GMT" || i + 1 != words.size()) {
      return std::nullopt;
    }
  }
  if (month == 0 || !time || numbers.size() != 2 || numbers[0].size() > 2) return std::nullopt;
  const std::string_view year_digits = numbers[1];
  if (year_digits.size() != 2 && year_digits.size() != 4) return std::nullopt;
  int year = static_cast<int>(Number(year_digits));
  if (year_digits.size() == 2) {
    // A two-digit year is the latest year with those digits that is not
    // more than 50 years ahead.
    const std::chrono::year_month_day today(std::chrono::floor<std::chrono::days>(now));
    const int this_year = static_cast<int>(today.year());
    year += this_year - this_year % 100;
    if (year > this_year + 50) year -= 100;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(static_cast<unsigned>(Number(numbers[0])))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + *time;
}

}  // namespace

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
  value = Trim(value);
  if (AllDigits(value)) return std::chrono::seconds(Number(value));
  const std::optional<std::chrono::sys_seconds> date = HttpDate(value, now);
  if (!date) return std::nullopt;
  // In whole seconds (a date may lie further ahead than the clock's
  // nanoseconds reach); a date within the current second is past.
  const std::chrono::sys_seconds this_second = std::chrono::floor<std::chrono::seconds>(now);
  if (*date <= this_second) return std::chrono::seconds(0);
  return std::min<std::chrono::seconds>(*date - this_second, std::chrono::seconds(kLongestSeconds));
}

std::optional<std::chrono::seconds> RetryAfter(const HttpResponse& response,
                                               std::chrono::system_clock::time_point now) {
  const std::string* value = FindHeader(response, "Retry-After");
  if (value == nullptr) return std::nullopt;
  return ParseRetryAfter(*value, now);
}

}  // namespace velmora::http
