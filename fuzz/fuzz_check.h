// The check of a property inside a fuzz target: when it does not hold, the
// target reports where and aborts, which libFuzzer records as a crash and
// keeps the input that caused it.
#ifndef VELMORA_FUZZ_FUZZ_CHECK_H_
#define VELMORA_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

#endif  // VELMORA_FUZZ_FUZZ_CHECK_H_
