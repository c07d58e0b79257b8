// A fresh directory for one test, made through std::filesystem so that it
// works the same on every system.
#ifndef VELMORA_TESTS_SUPPORT_SCRATCH_DIR_H_
#define VELMORA_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <filesystem>
#include <string>

namespace velmora::testing {

// A directory that did not exist before, under `parent` (the system's
// temporary directory by default), named `prefix` and a random suffix;
// removed with everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "velmora-test-",
                      const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path as UTF-8 text, as the program's own functions take it.
  std::string str() const;

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_SCRATCH_DIR_H_
