// The Content-Type of a served file: from its name's extension when the
// table knows it, else sniffed from its first bytes.
#ifndef VELMORA_GATEWAY_CONTENT_TYPE_H_
#define VELMORA_GATEWAY_CONTENT_TYPE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::gateway {

// How many first bytes SniffContentType looks at.
inline constexpr std::size_t kSniffBytes = 512;

// The type of the file name `name` by its extension (ASCII case ignored);
// nullopt for an unknown or missing extension.
std::optional<std::string> ContentTypeByName(std::string_view name);

// The type of a file that begins with `head`: a few signatures of web
// formats, then text when no byte is a control byte that text never holds,
// else "application/octet-stream".
std::string SniffContentType(std::string_view head);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_CONTENT_TYPE_H_
