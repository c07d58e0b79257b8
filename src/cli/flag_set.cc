/*
 * Holds the boolean flags of one command in declaration order, parses its words into flag values
 * and left-over arguments, and formats the help lines. Parse hands each word that starts with "-"
 * to ParseLong or ParseShort. Each finds the flag by name or by shorthand and stores the value
 * through Set, which reads the text with ParseBool and builds the error the user sees. Parse
 * clears the arguments of an earlier call, but flag values keep whatever earlier calls set.
 */
#include "cli/flag_set.h"

#include <algorithm>
#include <utility>

#include "cli/go_quote.h"

namespace velmora::cli {

// Only these twelve exact spellings are accepted; other casings such as "tRUE", and the empty
// text, fail.
base::Result<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return base::Error("strconv.ParseBool: parsing " + QuoteString(text) + ": invalid syntax");
}

void FlagSet::AddBool(std::string name, char shorthand, std::string usage) {
  flags_.push_back(Flag{std::move(name), shorthand, std::move(usage), false});
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  return const_cast<FlagSet*>(this)->Find(name);
}

const Flag* FlagSet::ShorthandLookup(char shorthand) const {
  return const_cast<FlagSet*>(this)->FindShort(shorthand);
}

bool FlagSet::GetBool(std::string_view name) const {
  const Flag* flag = Lookup(name);
  return flag != nullptr && flag->value;
}

// Linear search; if two flags share a name, the one declared first is found.
Flag* FlagSet::Find(std::string_view name) {
  for (Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

Flag* FlagSet::FindShort(char shorthand) {
  // '\0' marks a flag without a short form, so it must not match any such flag.
  if (shorthand == '\0') return nullptr;
  for (Flag& flag : flags_) {
    if (flag.shorthand == shorthand) return &flag;
  }
  return nullptr;
}

base::Status FlagSet::Set(Flag& flag, std::string_view value) {
  base::Result<bool> parsed = ParseBool(value);
  if (!parsed.ok()) {
    // The flag is named as in its help column: "-t, --toggle", or "--long" when it has no
    // shorthand.
    std::string shown = flag.shorthand != '\0'
                            ? std::string("-") + flag.shorthand + ", --" + flag.name
                            : "--" + flag.name;
    return base::Error("invalid argument " + QuoteString(value) + " for " + QuoteString(shown) +
                       " flag: " + parsed.error().message());
  }
  flag.value = *parsed;
  return base::OkStatus();
}

base::Status FlagSet::ParseLong(const std::string& word) {
  // Drops the leading "--"; a third dash or an "=" right after them, as in "---x" or "--=x", is
  // bad syntax.
  std::string_view name = std::string_view(word).substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return base::Error("bad flag syntax: " + word);
  }
  std::size_t eq = name.find('=');
  // Without "=", eq is npos, so substr(0, npos) takes the whole name and the value is "true".
  Flag* flag = Find(name.substr(0, eq));
  if (flag == nullptr) return base::Error("unknown flag: --" + std::string(name.substr(0, eq)));
  return Set(*flag, eq == std::string_view::npos ? "true" : name.substr(eq + 1));
}

base::Status FlagSet::ParseShort(const std::string& word) {
  std::string_view shorthands = std::string_view(word).substr(1);
  while (!shorthands.empty()) {
    char c = shorthands[0];
    Flag* flag = FindShort(c);
    if (flag == nullptr) {
      return base::Error("unknown shorthand flag: " + QuoteByte(static_cast<unsigned char>(c)) +
                         " in -" + std::string(shorthands));
    }
    // A value is taken only when "=" follows the current letter and at least one character follows
    // the "=". In "-vt=F", v is set true, then "t=F" sets t false and ends the word. "-t=" has
    // nothing after the "=", so t is set true and "=" is then looked up as a shorthand, which
    // fails.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      base::Status set = Set(*flag, shorthands.substr(2));
      if (!set.ok()) return set;
      break;
    }
    base::Status set = Set(*flag, "true");
    if (!set.ok()) return set;
    shorthands.remove_prefix(1);
  }
  return base::OkStatus();
}

base::Status FlagSet::Parse(const std::vector<std::string>& words) {
  args_.clear();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Words shorter than two characters or not starting with "-" are arguments, which is how "-"
    // and "" pass through.
    if (word.size() < 2 || word[0] != '-') {
      args_.push_back(word);
      continue;
    }
    if (word == "--") {
      // Every word after "--" is an argument, even one shaped like a flag.
      args_.insert(args_.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    base::Status parsed = word[1] == '-' ? ParseLong(word) : ParseShort(word);
    if (!parsed.ok()) return parsed;
  }
  return base::OkStatus();
}

std::vector<const Flag*> FlagSet::Sorted() const {
  std::vector<const Flag*> sorted;
  // The pointers point into flags_; a later AddBool may reallocate it and leave them dangling.
  for (const Flag& flag : flags_) sorted.push_back(&flag);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return sorted;
}

std::string FlagSet::Usages() const {
  std::vector<const Flag*> sorted = Sorted();
  auto column = [](const Flag& flag) {
    return flag.shorthand != '\0' ? std::string("  -") + flag.shorthand + ", --" + flag.name
                                  : "      --" + flag.name;
  };
  // Each help text starts widest + 3 columns in. With "  -v, --version" at 15 wide, "  -h, --help"
  // at 12 gets 15 - 12 + 3 = 6 spaces.
  std::size_t widest = 0;
  for (const Flag* flag : sorted) widest = std::max(widest, column(*flag).size());
  std::string out;
  for (const Flag* flag : sorted) {
    std::string left = column(*flag);
    out += left + std::string(widest - left.size() + 3, ' ') + flag->usage + "\n";
  }
  return out;
}

}  // namespace velmora::cli
