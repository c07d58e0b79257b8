// System errors as the program shows them: the system's own message with a
// lower-case first letter, as in "open /x: permission denied".
#ifndef VELMORA_PLATFORM_ERROR_TEXT_H_
#define VELMORA_PLATFORM_ERROR_TEXT_H_

#include <string>
#include <system_error>

namespace velmora::platform {

std::string ErrorText(const std::error_code& ec);

// The text of an errno value.
std::string ErrnoText(int err);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_ERROR_TEXT_H_
