#include "store/names.h"

#include <algorithm>

namespace velmora::store {

bool ValidEmail(const std::string& email) {
  std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == email.size() || email.size() > 254) return false;
  return std::none_of(email.begin(), email.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f; });
}

bool ValidSiteName(const std::string& name) {
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'; });
}

}  // namespace velmora::store
