/*
 * Builds the API's JSON answers, turns store errors into statuses and reads request bodies; a
 * helper that refuses input answers `res` itself, so its caller only has to return.
 */
#include "service/answers.h"

#include <iostream>

#include "store/store.h"

namespace velmora::service {

void Answer(server::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.content_type = "application/json";
  // Compact output with raw UTF-8; invalid UTF-8 in a string is replaced instead of throwing, so a
  // bad name cannot abort an answer.
  res.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void Fail(server::Response& res, int status, const std::string& text) { Answer(res, status, {{"error", text}}); }

void StoreFailure(server::Response& res, const base::Error& error) {
  // The full cause goes to standard error; the caller sees only the generic text.
  std::cerr << "store: " << error.message() << "\n" << std::flush;
  if (error.message() == store::kOutOfSpace) return Fail(res, 507, store::kOutOfSpace);
  if (store::Unavailable(error)) {
    // Passing: velmora sends the request again after the wait asked.
    res.headers.emplace_back("Retry-After", "1");
    return Fail(res, 503, "database unavailable");
  }
  Fail(res, 500, "internal error");
}

std::optional<nlohmann::json> ObjectBody(const server::Request& req, server::Response& res) {
  // Without exceptions, unparsable or empty input yields a discarded value, which is not an object
  // and so gets the 400.
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) {
    Fail(res, 400, "the body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> StringMember(const nlohmann::json& body, const char* key, server::Response& res) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) {
    Fail(res, 400, std::string("\"") + key + "\" must be a string");
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace velmora::service
