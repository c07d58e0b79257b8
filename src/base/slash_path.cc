/*
 * Cleans "/"-separated paths by text alone, never touching the file system, and joins path
 * elements through that cleaning. It also converts between UTF-8 text and std::filesystem::path
 * via std::u8string, so text is read as UTF-8 rather than in the native narrow encoding.
 */
#include "base/slash_path.h"

#include <vector>

namespace velmora::base {

std::string CleanSlashPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    // Empty parts come from runs of "/", a leading "/" or a trailing "/".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels only a real element. With nothing to cancel, it is kept in a relative path
      // ("../../x" stays) and dropped at the root ("/../x" gives "/x").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  // Everything cancelled, as in "a/..", gives ".".
  return out.empty() ? "." : out;
}

std::string SlashJoin(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (any) joined += '/';
    joined += e;
    any = true;
  }
  // Cleaning after joining lets a ".." in one element climb out of an earlier one.
  return any ? CleanSlashPath(joined) : std::string();
}

std::filesystem::path Utf8Path(std::string_view text) {
  // Going through u8string makes the bytes be read as UTF-8 on every system.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathUtf8(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace velmora::base
