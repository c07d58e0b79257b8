#include "service/head_check.h"

#include "codec/sha256.h"
#include "service/answers.h"
#include "service/api.h"
#include "store/accounts.h"

namespace velmora::service {
namespace {

constexpr std::chrono::minutes kRemembered{1};
constexpr std::size_t kMaxRemembered = 4096;

}  // namespace

std::optional<server::Response> HeadCheck::operator()(const server::Request& head) const {
  if (gateway_.Match(gateway::Request{head.method, head.host, head.target, head.headers})) return std::nullopt;
  const std::uint64_t cap = head.path == "/upload" ? kMaxPart : kMaxJsonBody;
  server::Response refusal;
  if (head.content_length && *head.content_length > cap) {
    Fail(refusal, 413, "request body too large");
    return refusal;
  }
  if (head.path == "/token/verify") return std::nullopt;
  const std::string auth = head.Header("Authorization").value_or("");
  if (auth.starts_with("Bearer ") && ValidToken(std::string_view(auth).substr(7))) return std::nullopt;
  Fail(refusal, 401, "unauthorized");
  return refusal;
}

bool HeadCheck::ValidToken(std::string_view token) const {
  const codec::Sha256Digest digest = codec::Sha256(token);
  const std::string key(digest.begin(), digest.end());
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(known_->mu);
    auto it = known_->until.find(key);
    if (it != known_->until.end() && it->second > now) return true;
  }
  base::Result<store::User> user = store::UserByToken(db_, token);
  // A failing store is the handler's to answer (500).
  if (!user.ok()) return user.error().message() != store::kUnknownToken;
  std::lock_guard<std::mutex> lock(known_->mu);
  if (known_->until.size() >= kMaxRemembered) known_->until.clear();
  known_->until[key] = now + kRemembered;
  return true;
}

}  // namespace velmora::service
