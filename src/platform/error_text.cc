/*
 * Lower-cases the first letter of system error messages.
 */
#include "platform/error_text.h"

namespace velmora::platform {

std::string ErrorText(const std::error_code& ec) {
  std::string text = ec.message();
  // Only an ASCII capital changes: "Permission denied" becomes "permission denied".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string ErrnoText(int err) { return ErrorText(std::error_code(err, std::generic_category())); }

}  // namespace velmora::platform
