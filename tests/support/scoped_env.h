// Environment variables of the test process, set the same way on every
// system. The home-directory lookup and the address overrides read the
// environment, so a test sets it through these before the code under test
// looks.
#ifndef VELMORA_TESTS_SUPPORT_SCOPED_ENV_H_
#define VELMORA_TESTS_SUPPORT_SCOPED_ENV_H_

#include <optional>
#include <string>

namespace velmora::testing {

// Sets `name` to `value` for the rest of the process (also for the processes
// it starts, such as the children of death tests). An empty value is kept as
// set but empty where the system allows it; on Windows it unsets the name.
void SetEnv(const std::string& name, const std::string& value);

// Removes `name` from the environment.
void UnsetEnv(const std::string& name);

// The value of `name`, or nothing when it is unset.
std::optional<std::string> GetEnvValue(const std::string& name);

// Sets `name` to `value` (nothing: unsets it) while the object lives, then
// puts back what was there before. Not for use from several threads at once.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SCOPED_ENV_H_
