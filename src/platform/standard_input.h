// Standard input as the bytes behind the answers a command reads
// (base::LineReader's source).
#ifndef VELMORA_PLATFORM_STANDARD_INPUT_H_
#define VELMORA_PLATFORM_STANDARD_INPUT_H_

#include <cstddef>

#include "base/error.h"

namespace velmora::platform {

// Reads up to `size` bytes of standard input into `buffer` and returns how
// many, as soon as there are some: at a terminal when a line has been
// entered, from a pipe what it holds. 0 at the end of the input. A failure
// reads "read /dev/stdin: <reason>".
//
// On Windows a console's input is taken as UTF-16 and handed out as UTF-8,
// and a line that begins with Ctrl-Z ends the input there, as at a console
// it does; a pipe or a file gives its bytes as they are.
base::Result<std::size_t> ReadStandardInput(char* buffer, std::size_t size);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_STANDARD_INPUT_H_
