/*
 * Looks up a response header by name, ignoring ASCII case, and returns a pointer to the value of
 * the first match.
 */
#include "http/http_client.h"

#include "base/text.h"

namespace velmora::http {

const std::string* FindHeader(const HttpResponse& response, std::string_view name) {
  for (const auto& header : response.headers) {
    if (base::EqualFoldAscii(header.first, name)) return &header.second;
  }
  return nullptr;
}

}  // namespace velmora::http
