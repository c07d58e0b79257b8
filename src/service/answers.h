// The JSON answers and request bodies of the API.
#ifndef VELMORA_SERVICE_ANSWERS_H_
#define VELMORA_SERVICE_ANSWERS_H_

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/error.h"
#include "server/http_server.h"

namespace velmora::service {

void Answer(server::Response& res, int status, const nlohmann::ordered_json& body);
// {"error": text} with `status`.
void Fail(server::Response& res, int status, const std::string& text);
// A failure of the store: 507 {"error":"out of space"} when the disk took no
// more, 503 {"error":"database unavailable"} (Retry-After: 1) while the
// database cannot be reached, else 500, its cause not shown to the caller.
void StoreFailure(server::Response& res, const base::Error& error);

// The body as a JSON object; nothing (and `res` answered 400) when it is not one.
std::optional<nlohmann::json> ObjectBody(const server::Request& req, server::Response& res);
// The string member `key`; nothing (and `res` answered 400) when absent or not a string.
std::optional<std::string> StringMember(const nlohmann::json& body, const char* key, server::Response& res);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_ANSWERS_H_
