/*
 * Builds the error text both clients give, and rejects header values that could break a header
 * line.
 */
#include "http/transport_error.h"

#include <cctype>
#include <string>

namespace velmora::http {

base::Error TransportError(const HttpRequest& request, std::string_view reason) {
  std::string op = request.method;
  // Starts at 1 so the first letter stays as given: "POST" becomes "Post", while "get" stays
  // "get".
  for (std::size_t i = 1; i < op.size(); ++i) {
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return base::Error(op + " \"" + request.url + "\": " + std::string(reason));
}

std::optional<base::Error> CheckHeaderValues(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    // The explicit length 3 keeps the NUL in the set; a bare literal would end at it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return TransportError(request, "net/http: invalid header field value for \"" + name + "\"");
    }
  }
  return std::nullopt;
}

}  // namespace velmora::http
