// The one way the program ends with status 1: "Error: <message>" on standard
// error, both streams flushed, the process ended at once (other threads are
// abandoned, nothing is cleaned up).
#ifndef VELMORA_BASE_ERROR_EXIT_H_
#define VELMORA_BASE_ERROR_EXIT_H_

#include "base/error.h"

namespace velmora::base {

[[noreturn]] void ErrorExit(const Error& error);

// The error exit with "out of memory", for std::set_new_handler: allocates
// nothing and waits for no other thread.
[[noreturn]] void OutOfMemoryExit();

// Takes the error exit when `status` holds an error; returns otherwise.
void ExitIfError(const Status& status);

}  // namespace velmora::base

#endif  // VELMORA_BASE_ERROR_EXIT_H_
