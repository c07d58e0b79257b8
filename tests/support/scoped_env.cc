/*
 * Swaps one environment variable for a ScopedEnv's lifetime: the old value is read before the
 * change, then restored in the destructor, or the name unset when there was none.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>
#include <utility>

namespace velmora::testing {

std::optional<std::string> GetEnvValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(GetEnvValue(name_)) {
  if (value) {
    SetEnv(name_, *value);
  } else {
    UnsetEnv(name_);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    SetEnv(name_, *old_);
  } else {
    UnsetEnv(name_);
  }
}

}  // namespace velmora::testing
