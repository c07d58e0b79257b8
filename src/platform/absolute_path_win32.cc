#include "platform/absolute_path.h"

#include <filesystem>
#include <system_error>

#include "base/slash_path.h"

namespace velmora::platform {

AbsolutePath MakeAbsolute(const std::string& path) {
  AbsolutePath abs;
  std::error_code ec;
  // absolute() joins a relative path to the working directory of its drive;
  // lexically_normal() drops "." and "..", and writes every separator as "\".
  std::filesystem::path full = std::filesystem::absolute(base::Utf8Path(path), ec).lexically_normal();
  if (ec) return abs;
  if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  abs.path = base::PathUtf8(full);
  abs.name = base::PathUtf8(full.filename());
  abs.parent = full.has_relative_path() ? base::PathUtf8(full.parent_path()) : "";
  return abs;
}

}  // namespace velmora::platform
