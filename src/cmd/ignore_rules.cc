#include "cmd/ignore_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::cmd {
namespace {

// One line of an ignore file as a pattern; false for a line that holds none.
bool ParseLine(std::string_view line, std::string& glob, bool& negated, bool& directory_only) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Trailing blanks go, unless the last one is escaped.
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    std::size_t backslashes = 0;
    while (backslashes + 1 < end && line[end - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  line = line.substr(0, end);
  if (line.empty() || line.front() == '#') return false;
  negated = line.front() == '!';
  if (negated) line.remove_prefix(1);
  directory_only = line.ends_with('/');
  while (line.ends_with('/')) line.remove_suffix(1);
  if (line.empty()) return false;
  glob = std::string(line);
  return true;
}

// Matches a "[...]" set at glob[at] (the "[") against `c`; `next` is set
// past the set's "]". False with next = at when the set has no end: the
// "[" is then an ordinary character.
bool MatchSet(std::string_view glob, std::size_t at, char c, std::size_t& next, bool& matched) {
  std::size_t i = at + 1;
  bool negate = false;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  while (i < glob.size() && (glob[i] != ']' || first)) {
    first = false;
    char low = glob[i];
    if (low == '\\' && i + 1 < glob.size()) low = glob[++i];
    char high = low;
    if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
      high = glob[i + 2];
      i += 2;
      if (high == '\\' && i + 1 < glob.size()) high = glob[++i];
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high)) hit = true;
    ++i;
  }
  if (i >= glob.size()) {
    next = at;
    return false;
  }
  next = i + 1;
  matched = (hit != negate) && c != '/';
  return true;
}

// Whether glob[g..] matches text[t..]. Every (g, t) is decided at most once
// (memo: 0 unknown, 1 no, 2 yes), so a pattern of many stars costs at most
// |glob| x |text| steps of at most |text| each.
class Matcher {
 public:
  // The memo of a short pattern against a short name (the common case, once
  // per pattern for every entry of a folder) lives on the stack.
  Matcher(std::string_view glob, std::string_view text) : glob_(glob), text_(text) {
    const std::size_t cells = (glob.size() + 1) * (text.size() + 1);
    if (cells > kSmall) {
      heap_.assign(cells, 0);
      memo_ = heap_.data();
    } else {
      std::fill_n(small_.data(), cells, std::uint8_t{0});
      memo_ = small_.data();
    }
  }

  bool At(std::size_t g, std::size_t t) {
    std::uint8_t& known = memo_[g * (text_.size() + 1) + t];
    if (known == 0) known = Decide(g, t) ? 2 : 1;
    return known == 2;
  }

 private:
  bool Decide(std::size_t g, std::size_t t) {
    if (g == glob_.size()) return t == text_.size();
    const char c = glob_[g];
    if (c == '*') {
      std::size_t end = g;
      while (end < glob_.size() && glob_[end] == '*') ++end;
      const bool whole_name = end - g >= 2 && (g == 0 || glob_[g - 1] == '/') &&
                              (end == glob_.size() || glob_[end] == '/');
      if (whole_name) {
        if (end == glob_.size()) return true;  // "a/**": everything below
        // "**/": any number of whole names, none included.
        for (std::size_t k = t;;) {
          if (At(end + 1, k)) return true;
          const std::size_t slash = text_.find('/', k);
          if (slash == std::string_view::npos) return false;
          k = slash + 1;
        }
      }
      for (std::size_t k = t;; ++k) {
        if (At(end, k)) return true;
        if (k == text_.size() || text_[k] == '/') return false;
      }
    }
    if (t == text_.size()) return false;
    if (c == '?') return text_[t] != '/' && At(g + 1, t + 1);
    if (c == '[') {
      std::size_t next = g;
      bool matched = false;
      if (MatchSet(glob_, g, text_[t], next, matched)) return matched && At(next, t + 1);
    }
    if (c == '\\' && g + 1 < glob_.size()) return text_[t] == glob_[g + 1] && At(g + 2, t + 1);
    return text_[t] == c && At(g + 1, t + 1);
  }

  static constexpr std::size_t kSmall = 1024;

  std::string_view glob_;
  std::string_view text_;
  std::array<std::uint8_t, kSmall> small_;  // the first `cells` cleared
  std::vector<std::uint8_t> heap_;
  std::uint8_t* memo_;
};

}  // namespace

bool GlobMatch(std::string_view glob, std::string_view text) { return Matcher(glob, text).At(0, 0); }

void IgnoreRules::Add(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    Pattern p;
    if (!ParseLine(line, p.glob, p.negated, p.directory_only)) continue;
    // An escaped "#" or "!" starts the pattern as that character.
    if (p.glob.starts_with("\\#") || p.glob.starts_with("\\!")) p.glob.erase(0, 1);
    p.whole_path = p.glob.find('/') != std::string::npos;
    if (p.glob.front() == '/') p.glob.erase(0, 1);
    if (p.glob.empty()) continue;
    patterns_.push_back(std::move(p));
  }
}

bool IgnoreRules::Ignored(std::string_view path, bool directory) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto p = patterns_.rbegin(); p != patterns_.rend(); ++p) {
    if (p->directory_only && !directory) continue;
    if (GlobMatch(p->glob, p->whole_path ? path : name)) return !p->negated;
  }
  return false;
}

}  // namespace velmora::cmd
