/*
 * Makes a directory with a name nobody holds by trying random names until create_directory makes
 * one, and removes the whole tree when the object goes.
 */
#include "tests/support/scratch_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "base/slash_path.h"

namespace velmora::testing {

ScratchDir::ScratchDir(const std::string& prefix, const std::filesystem::path& parent) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // Ten characters drawn from the 36 digits and letters, with up to 100 tries per prefix.
    for (int i = 0; i < 10; ++i) name += kDigits[random() % 36];
    std::filesystem::path candidate = parent / base::Utf8Path(name);
    std::error_code ec;
    // create_directory reports false for a name that is already taken.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
    // A real error, unlike a name already taken, stops at once instead of using up the remaining
    // tries.
    if (ec) throw std::runtime_error("cannot make a scratch directory under " + base::PathUtf8(parent) + ": " +
                                     ec.message());
  }
  throw std::runtime_error("no free scratch directory name under " + base::PathUtf8(parent));
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // A test may have taken the owner's rights away to make a failure.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // Errors land in ec and are ignored, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::str() const { return base::PathUtf8(path_); }

}  // namespace velmora::testing
