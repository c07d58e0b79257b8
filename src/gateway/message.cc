/*
 * Looks up headers by name, ignoring ASCII case, for both Request and Response. Each returns the
 * first matching value in order, or "" when none matches.
 */
#include "gateway/message.h"

#include "base/text.h"

namespace velmora::gateway {
namespace {

std::string Find(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (base::EqualFoldAscii(key, name)) return value;
  }
  return "";
}

}  // namespace

std::string Request::Header(std::string_view name) const { return Find(headers, name); }

std::string Response::Header(std::string_view name) const { return Find(headers, name); }

}  // namespace velmora::gateway
