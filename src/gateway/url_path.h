// The path and query of a request target, and the escapes of URL paths.
#ifndef VELMORA_GATEWAY_URL_PATH_H_
#define VELMORA_GATEWAY_URL_PATH_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::gateway {

struct UrlPath {
  std::vector<std::string> segments;  // decoded once; empty segments dropped
  bool trailing_slash = false;        // the path ends with "/" ("/" itself included)
};

// Splits `target` at its first "?" into the path and the query (without
// the "?").
void SplitTarget(std::string_view target, std::string_view* path, std::string_view* query);

// Decodes a path that begins with "/": split at "/", each segment's
// percent escapes decoded once. A "%" not followed by two hex digits fails
// with "bad escape".
base::Result<UrlPath> DecodePath(std::string_view path);

// `segment` with every byte but the unreserved ones (letters, digits and
// "-._~") percent-escaped.
std::string EscapeSegment(std::string_view segment);

// "/" and the escaped segments joined by "/", then "/" when `trailing_slash`.
std::string JoinPath(const std::vector<std::string>& segments, bool trailing_slash);

// The decoded value of the first query parameter `name`.
std::optional<std::string> QueryParam(std::string_view query, std::string_view name);

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_URL_PATH_H_
