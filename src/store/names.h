// The rules for what users and operators may name: e-mail addresses and
// site names. Callers check names with these before handing them to the store.
#ifndef VELMORA_STORE_NAMES_H_
#define VELMORA_STORE_NAMES_H_

#include <string>

namespace velmora::store {

inline constexpr const char* kBadEmail = "invalid email";
inline constexpr const char* kBadSiteName =
    "invalid site name: use lower-case letters, digits and hyphens (at most 63, no hyphen at either end)";
// "ipfs" would shadow the subdomain gateway's hosts (CID.ipfs.<domain>).
inline constexpr const char* kReservedSiteName = "site name reserved: ipfs";

bool ValidEmail(const std::string& email);
bool ValidSiteName(const std::string& name);

}  // namespace velmora::store

#endif  // VELMORA_STORE_NAMES_H_
