/*
 * Checks user-supplied names against fixed rules, walking text rune by rune with the JSON codec's
 * UTF-8 decoder. E-mails, display names and labels must be plain text, while site names must be
 * lower-case ASCII DNS labels.
 */
#include "store/names.h"

#include <algorithm>

#include "codec/json_record_utf8.h"

namespace velmora::store {

bool PlainText(std::string_view text) {
  // Advances by each rune's decoded size, so multi-byte characters are checked whole. Empty text
  // passes.
  for (std::size_t i = 0; i < text.size();) {
    const codec::json_internal::Rune rune = codec::json_internal::DecodeRune(text, i);
    // Refuses invalid UTF-8, C0 controls below 0x20, DEL and the C1 range 0x7f to 0x9f.
    if (!rune.valid || rune.value < 0x20 || (rune.value >= 0x7f && rune.value <= 0x9f)) return false;
    i += rune.size;
  }
  return true;
}

bool ValidEmail(std::string_view email) {
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
  if (email.size() > 254 || !PlainText(email)) return false;
  if (std::any_of(email.begin(), email.end(), [](char ch) { return ch == ' '; })) return false;
  const std::string_view domain = email.substr(at + 1);
  // The domain needs a dot but no empty label, so "ada@localhost", "ada@.example.org" and
  // "ada@example..org" all fail.
  return domain.find('.') != std::string_view::npos && domain.front() != '.' && domain.back() != '.' &&
         domain.find("..") == std::string_view::npos;
}

bool ValidName(std::string_view name) { return name.size() <= 200 && PlainText(name); }

bool ValidLabel(std::string_view label) { return !label.empty() && label.size() <= 64 && PlainText(label); }

bool ValidSiteName(std::string_view name) {
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  // Only ASCII lower-case letters, digits and '-' pass, so "Hello", "a.b" and "é" fail.
  return std::all_of(name.begin(), name.end(),
                     [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'; });
}

}  // namespace velmora::store
