// Paths joined with "/" and cleaned lexically, whatever the system. The
// backslash is an ordinary character here, so a Windows home directory keeps
// its backslashes (D:\Users\user/.velmora/creds.json), which Windows accepts.
#ifndef VELMORA_BASE_SLASH_PATH_H_
#define VELMORA_BASE_SLASH_PATH_H_

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace velmora::base {

// Shortest equivalent path: runs of "/" become one, "." elements go, ".."
// removes the element before it (and is dropped at the root), no trailing
// "/". An empty result is ".".
std::string CleanSlashPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when all
// elements are empty.
std::string SlashJoin(std::initializer_list<std::string_view> elements);

// The file-system path of UTF-8 text, on every system.
std::filesystem::path Utf8Path(std::string_view text);

// The UTF-8 text of a file-system path, on every system.
std::string PathUtf8(const std::filesystem::path& path);

}  // namespace velmora::base

#endif  // VELMORA_BASE_SLASH_PATH_H_
