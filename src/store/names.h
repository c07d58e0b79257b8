// The rules for what users and operators may name: e-mail addresses, user
// names, token labels and site names. Callers check names with these
// before handing them to the store.
#ifndef VELMORA_STORE_NAMES_H_
#define VELMORA_STORE_NAMES_H_

#include <string_view>

namespace velmora::store {

inline constexpr const char* kBadEmail =
    "invalid email: want one @ and a domain with a dot, without blanks or control characters";
inline constexpr const char* kBadName = "invalid name: at most 200 bytes of UTF-8 text without control characters";
inline constexpr const char* kBadLabel = "invalid label: 1 to 64 bytes of UTF-8 text without control characters";
inline constexpr const char* kBadSiteName =
    "invalid site name: use lower-case letters, digits and hyphens (at most 63, no hyphen at either end)";
// "ipfs" would shadow the subdomain gateway's hosts (CID.ipfs.<domain>).
inline constexpr const char* kReservedSiteName = "site name reserved: ipfs";

// Whether `text` is UTF-8 without control characters (C0, DEL, C1).
bool PlainText(std::string_view text);

// One "@" after a non-empty local part, a domain of non-empty labels with
// at least one dot, at most 254 bytes of plain text without blanks.
bool ValidEmail(std::string_view email);
// A user's display name: plain text of at most 200 bytes (may be empty).
bool ValidName(std::string_view name);
// A token's label: plain text of 1 to 64 bytes.
bool ValidLabel(std::string_view label);
bool ValidSiteName(std::string_view name);

}  // namespace velmora::store

#endif  // VELMORA_STORE_NAMES_H_
