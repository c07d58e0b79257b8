/*
 * Turns Cloudflare answer bodies into values or errors. StatusError builds the text for a failed
 * status. ParseAnswer parses a successful body, and ShapeError words a shape problem that the
 * caller finds later. Both parse paths catch the JSON library's exceptions and append the reader's
 * text, so no exception leaves these functions. The two prefixes tell a bad error body apart from
 * a bad successful one.
 */
#include "dnslink/providers/cloudflare/api_answer.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace velmora::dnslink::cloudflare {
namespace {

constexpr const char* kUnmarshalBody = "error unmarshalling the JSON response";
constexpr const char* kUnmarshalErrorBody = "error unmarshalling the JSON response error body";

// The reader's text without the library's "[json.exception...] " tag.
std::string ReaderText(const nlohmann::json::exception& e) {
  // A text that begins with '[' loses everything up to and including the first "] ", so
  // "[json.exception.parse_error.101] parse error..." becomes "parse error..."; any other text is
  // kept whole.
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    std::size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// The "code" of a listed error: 0 when absent or null; nullopt when it is
// not an integer that fits 64 bits (a float such as 1e300 would not convert).
std::optional<std::int64_t> ErrorCode(const nlohmann::json& item) {
  auto code = item.find("code");
  if (code == item.end() || code->is_null()) return 0;
  // The library reads non-negative integers as unsigned, so this branch comes first.
  // 18446744073709551615 exceeds the int64 maximum and gives nullopt, while a negative code falls
  // to the signed branch.
  if (code->is_number_unsigned()) {
    std::uint64_t value = code->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (code->is_number_integer()) return code->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

base::Error StatusError(int status, const std::string& body) {
  std::string text = "HTTP status " + std::to_string(status);
  // Exactly 500 is not cut short here, so its listed errors still show, as in "HTTP status 500:
  // Internal (5)".
  if (status > 500) return base::Error(text + ": service failure");
  std::string listed;
  try {
    nlohmann::json answer = nlohmann::json::parse(body);
    if (!answer.is_object()) return base::Error(std::string(kUnmarshalErrorBody) + ": the answer is not an object");
    auto errors = answer.find("errors");
    if (errors != answer.end() && !errors->is_null()) {
      // An "errors" member that is not an array makes get throw a type_error, which the catch
      // below turns into the error-body text.
      for (const nlohmann::json& item : errors->get<std::vector<nlohmann::json>>()) {
        if (!listed.empty()) listed += ", ";
        if (!item.is_object()) {
          return base::Error(std::string(kUnmarshalErrorBody) + ": an error is not an object");
        }
        std::optional<std::int64_t> code = ErrorCode(item);
        if (!code) return base::Error(std::string(kUnmarshalErrorBody) + ": an error code is not an integer");
        // A missing message adds "" and a code of 0 adds nothing, so {"code":0,"message":"again"}
        // lists as just "again".
        listed += item.value("message", std::string());
        if (*code != 0) listed += " (" + std::to_string(*code) + ")";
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
