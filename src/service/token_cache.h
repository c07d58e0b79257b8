// Who a bearer token belongs to, kept in memory between requests so that
// most requests read no token from the store. What is kept is dropped as
// soon as the store's generation moves (any change, also one made by an
// admin command in another process), so a revoked token or a removed user
// is refused from the next request on.
//
// The token's last use is recorded in the store at most once a minute.
//
// Thread safety: safe to call from several threads at once.
#ifndef VELMORA_SERVICE_TOKEN_CACHE_H_
#define VELMORA_SERVICE_TOKEN_CACHE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "store/store.h"

namespace velmora::service {

class TokenCache {
 public:
  explicit TokenCache(store::Store& store) : store_(store) {}

  // The owner of `token`; Error(store::kUnknownToken) for any token not
  // issued or revoked, a store failure otherwise.
  base::Result<store::User> UserOf(std::string_view token);

 private:
  struct Known {
    store::TokenOwner owner;
    std::uint64_t generation;  // the store's generation before it was read
  };

  store::Store& store_;
  std::mutex mu_;  // guards known_
  std::unordered_map<std::string, Known> known_;  // by the token's hash
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_TOKEN_CACHE_H_
