#include "service/token_cache.h"

#include <iostream>

#include "store/clock.h"
#include "store/secrets.h"

namespace velmora::service {
namespace {

// Tokens come from requests, but only issued ones are kept: past this many,
// all are dropped and read again.
constexpr std::size_t kMaxKept = 4096;
// A token's last use is written again only after this many seconds.
constexpr std::int64_t kUseResolution = 60;

}  // namespace

base::Result<store::User> TokenCache::UserOf(std::string_view token) {
  const std::string hash = store::TokenHash(token);
  const std::uint64_t generation = store_.Generation();
  std::optional<store::TokenOwner> owner;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto known = known_.find(hash);
    if (known != known_.end() && known->second.generation == generation) owner = known->second.owner;
  }
  if (!owner) {
    base::Result<store::TokenOwner> read = store_.UserByTokenHash(hash);
    if (!read.ok()) return read.error();
    owner = *read;
    std::lock_guard<std::mutex> lock(mu_);
    if (known_.size() >= kMaxKept) known_.clear();
    known_.insert_or_assign(hash, Known{*owner, generation});
  }
  const std::int64_t now = store::NowSeconds();
  if (!owner->last_used || now - *owner->last_used >= kUseResolution) {
    // A failure to record the use (a full disk) does not refuse the request.
    base::Status touched = store_.TouchToken(hash, now);
    if (!touched.ok()) std::cerr << "store: " << touched.error().message() << "\n" << std::flush;
  }
  return owner->user;
}

}  // namespace velmora::service
