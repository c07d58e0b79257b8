#include "service/data_dir.h"

#include <system_error>

#include "base/home_dir.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::service {

base::Result<std::filesystem::path> DefaultDataDir() {
  std::string xdg = base::GetEnv("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return std::filesystem::path(xdg) / "velmora-service";
  std::string home = base::GetEnv("HOME");
  if (home.empty()) return base::Error("no data directory: set HOME or XDG_DATA_HOME, or give --data");
  return std::filesystem::path(home) / ".local" / "share" / "velmora-service";
}

base::Result<std::unique_ptr<store::Store>> OpenDataDir(const std::filesystem::path& dir) {
  const std::string prefix = "cannot open data directory " + dir.string() + ": ";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return base::Error(prefix + ec.message());
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    if (ec) return base::Error(prefix + ec.message());
  }
  base::Result<std::unique_ptr<store::sqlite::SqliteStore>> store = store::sqlite::SqliteStore::Open(dir / "velmora.db");
  if (!store.ok()) return base::Error(prefix + store.error().message());
  return std::unique_ptr<store::Store>(std::move(*store));
}

}  // namespace velmora::service
