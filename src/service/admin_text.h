// The text of the admin commands: what they print, made safe for the
// operator's terminal, and the quantities they read.
#ifndef VELMORA_SERVICE_ADMIN_TEXT_H_
#define VELMORA_SERVICE_ADMIN_TEXT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::service {

// `text` for a terminal or a tab-separated listing: control characters
// (C0 with tab and line breaks, DEL, C1) and bytes that are not UTF-8 as
// \xHH (C1 as \u00HH), and the backslash itself as \\, so that no name can
// move the cursor, change colours or forge a row.
std::string Escaped(std::string_view text);

// "2025-03-01T12:00:00Z"
std::string UtcTime(std::int64_t seconds);

// A number of bytes: digits, optionally followed by K, M, G or T (powers of
// 1024, also written KiB, MiB, GiB, TiB). Fails with "invalid size "X"
// (want bytes, e.g. 500M or 10G)".
base::Result<std::int64_t> ParseBytes(std::string_view text);

// A positive length of time: digits followed by s, m, h or d. Fails with
// "invalid duration "X" (want e.g. 90s, 30m, 24h or 7d)".
base::Result<std::chrono::seconds> ParseDuration(std::string_view text);

// A count of at least 1 and at most 1,000,000. Fails with "invalid --NAME "X"
// (want a whole number from 1)".
base::Result<int> ParseCount(std::string_view name, std::string_view text);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_ADMIN_TEXT_H_
