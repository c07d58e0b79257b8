/*
 * Finds the home directory from the environment and keeps the first success in a process-wide
 * slot. HomeDir checks the slot under a shared lock, then rechecks and looks up under the
 * exclusive lock.
 */
#include "base/home_dir.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace velmora::base {
namespace {

struct KeptHome {
  std::shared_mutex mu;  // guards dir
  std::string dir;       // empty until found
};

KeptHome& Kept() {
  static KeptHome kept;
  return kept;
}

Result<std::string> LookUp() {
  // An empty value counts as unset: HOME set to "" falls through to USERPROFILE.
  if (std::string home = GetEnv("HOME"); !home.empty()) return home;
  if (std::string profile = GetEnv("USERPROFILE"); !profile.empty()) return profile;
  std::string drive = GetEnv("HOMEDRIVE");
  std::string path = GetEnv("HOMEPATH");
  if (!drive.empty() && !path.empty()) return drive + path;
  return Error("HOMEDRIVE, HOMEPATH, or USERPROFILE are blank");
}

}  // namespace

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

Result<std::string> HomeDir() {
  KeptHome& kept = Kept();
  {
    std::shared_lock<std::shared_mutex> read(kept.mu);
    if (!kept.dir.empty()) return kept.dir;
  }
  std::unique_lock<std::shared_mutex> write(kept.mu);
  // Another thread may have filled the slot between the shared lock's release and this lock, so
  // only one lookup is stored.
  if (!kept.dir.empty()) return kept.dir;
  Result<std::string> found = LookUp();
  if (found.ok()) kept.dir = *found;
  return found;
}

}  // namespace velmora::base
