#include "dnslink/providers/cloudflare/api_answer.h"

namespace velmora::dnslink::cloudflare {
namespace {

constexpr const char* kUnmarshalBody = "error unmarshalling the JSON response";
constexpr const char* kUnmarshalErrorBody = "error unmarshalling the JSON response error body";

// The reader's text without the library's "[json.exception...] " tag.
std::string ReaderText(const nlohmann::json::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    std::size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

base::Error StatusError(int status, const std::string& body) {
  std::string text = "HTTP status " + std::to_string(status);
  if (status > 500) return base::Error(text + ": service failure");
  std::string listed;
  try {
    nlohmann::json answer = nlohmann::json::parse(body);
    if (!answer.is_object()) return base::Error(std::string(kUnmarshalErrorBody) + ": the answer is not an object");
    auto errors = answer.find("errors");
    if (errors != answer.end() && !errors->is_null()) {
      for (const nlohmann::json& item : errors->get<std::vector<nlohmann::json>>()) {
        if (!listed.empty()) listed += ", ";
        auto code = item.value("code", std::int64_t{0});
        listed += item.value("message", std::string());
        if (code != 0) listed += " (" + std::to_string(code) + ")";
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return base::Error(std::string(kUnmarshalErrorBody) + ": " + ReaderText(e));
  }
  if (!listed.empty()) text += ": " + listed;
  return base::Error(text);
}

base::Result<nlohmann::json> ParseAnswer(const std::string& body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return base::Error(std::string(kUnmarshalBody) + ": " + ReaderText(e));
  }
}

base::Error ShapeError(const std::string& what) { return base::Error(std::string(kUnmarshalBody) + ": " + what); }

}  // namespace velmora::dnslink::cloudflare
