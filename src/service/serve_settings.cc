/*
 * Turns serve's command line into ServeSettings. The fixed flags are read one by one, each with
 * its default. Then every entry of the NumberFlags table that appears on the line is parsed,
 * checked against its range and written into server::Limits through its setter. The same table
 * supplies ServeFlagNames, and its getters let the tests compare the limits with the server's
 * defaults.
 */
#include "service/serve_settings.h"

#include "base/text.h"
#include "server/client_address.h"
#include "service/admin_text.h"

namespace velmora::service {
namespace {

// Upper bound shared by every seconds flag.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMiB = 1 << 20;

using Seconds = std::chrono::seconds;

// A flag that sets a limit in seconds.
NumberFlag SecondsFlag(const char* name, std::int64_t min, Seconds server::Limits::*field) {
  // Only the minimum differs between seconds flags: grace may be zero, the timeouts must be at
  // least one second.
  return {name, min, kDay, [field](server::Limits& l, std::int64_t v) { l.*field = Seconds(v); },
          [field](const server::Limits& l) { return static_cast<std::int64_t>((l.*field).count()); }};
}

// A flag that sets a limit in bytes or a count.
template <typename T>
NumberFlag CountFlag(const char* name, std::int64_t min, std::int64_t max, T server::Limits::*field) {
  // The cast runs only after ReadServeSettings has checked the value against min and max.
  return {name, min, max, [field](server::Limits& l, std::int64_t v) { l.*field = static_cast<T>(v); },
          [field](const server::Limits& l) { return static_cast<std::int64_t>(l.*field); }};
}

base::Result<std::vector<std::string>> TrustedProxies(const std::string& text) {
  std::vector<std::string> addresses;
  std::size_t from = 0;
  // The loop uses <= so the item after the last comma is read too; it therefore runs once even for
  // an empty text, and the items from a trailing comma or an empty text are empty. Trace for "a,b"
  // (size 3): comma 1 gives "a" and from 2; find gives npos, clamped to 3, which gives "b" and
  // from 4, and the loop ends.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = base::TrimSpace(std::string_view(text).substr(from, comma - from));
    base::Result<std::string> address = server::CanonicalAddress(item);
    if (!address.ok()) {
      // The error quotes the whole flag text, not the item that failed.
      return base::Error("invalid --trusted-proxy \"" + text + "\" (want IP addresses, separated by commas)");
    }
    addresses.push_back(*address);
    from = comma + 1;
  }
  return addresses;
}

}  // namespace

const std::vector<NumberFlag>& NumberFlags() {
  using L = server::Limits;
  // Built once, on the first call. The header-budget maximum, 1024 * kMiB * 16, is 17179869184 and
  // is computed in int64 because kMiB is int64.
  static const std::vector<NumberFlag> kFlags = {
      SecondsFlag("grace", 0, &L::grace),
      SecondsFlag("idle-timeout", 1, &L::idle_timeout),
      SecondsFlag("header-timeout", 1, &L::header_timeout),
      SecondsFlag("send-timeout", 1, &L::send_timeout),
      CountFlag("max-request-line", 256, kMiB, &L::max_request_line),
      CountFlag("max-header-bytes", 1024, 16 * kMiB, &L::max_header_bytes),
      CountFlag("max-header-lines", 1, 10000, &L::max_header_lines),
      CountFlag("header-budget", kMiB, 1024 * kMiB * 16, &L::header_budget),
      CountFlag("min-body-rate", 0, 1024 * kMiB, &L::min_body_rate),
      SecondsFlag("body-rate-period", 1, &L::body_rate_period),
      CountFlag("upload-slots", 1, 1024, &L::upload_slots),
      CountFlag("upload-queue", 0, 65536, &L::upload_queue),
      SecondsFlag("upload-wait", 0, &L::upload_wait),
  };
  return kFlags;
}

std::vector<std::string> ServeFlagNames() {
  std::vector<std::string> names = {"listen",        "site-domain", "admin-listen", "keep",
                                    "expire-uploads", "gc-interval", "default-quota", "access-log",
                                    "trusted-proxy"};
  // The numeric flags follow the fixed ones, in table order.
  for (const NumberFlag& flag : NumberFlags()) names.emplace_back(flag.name);
  return names;
}

base::Result<ServeSettings> ReadServeSettings(const CommandLine& line) {
  ServeSettings settings;
  base::Result<ListenAddress> listen = ParseListenAddress(line.Flag("listen", "127.0.0.1:8787"));
  if (!listen.ok()) return listen.error();
  settings.listen = *listen;
  const std::string admin = line.Flag("admin-listen", "127.0.0.1:8788");
  // "off" leaves admin_listen empty, and Serve then starts no admin listener.
  if (admin != "off") {
    base::Result<ListenAddress> address = ParseListenAddress(admin);
    if (!address.ok()) return address.error();
    settings.admin_listen = *address;
  }
  settings.site_domain = base::LowerAscii(line.Flag("site-domain", kDefaultSiteDomain));
  const std::string interval = line.Flag("gc-interval", "1h");
  // Zero means Serve emplaces no ScheduledCollection.
  if (interval == "off") {
    settings.gc_interval = std::chrono::seconds(0);
  } else {
    base::Result<std::chrono::seconds> every = ParseDuration(interval);
    if (!every.ok()) return every.error();
    settings.gc_interval = *every;
  }
  // Read only when present, so with no flag the quota stays nullopt.
  if (line.flags.count("default-quota") != 0) {
    base::Result<std::int64_t> quota = ParseBytes(line.Flag("default-quota"));
    if (!quota.ok()) return quota.error();
    settings.default_quota = *quota;
  }
  settings.access_log = line.Flag("access-log");
  for (const NumberFlag& flag : NumberFlags()) {
    // A flag that is absent leaves the default from server::Limits itself.
    if (line.flags.count(flag.name) == 0) continue;
    const std::string text = line.Flag(flag.name);
    std::optional<std::int64_t> value = base::ParseInt(text);
    // ParseInt rejects text with units or an empty text, such as "8k" or "", so the same message
    // covers those as well as out-of-range values.
    if (!value || *value < flag.min || *value > flag.max) {
      return base::Error("invalid --" + std::string(flag.name) + " \"" + text + "\" (want a whole number from " +
                         std::to_string(flag.min) + " to " + std::to_string(flag.max) + ")");
    }
    flag.set(settings.limits, *value);
  }
  if (line.flags.count("trusted-proxy") != 0) {
    base::Result<std::vector<std::string>> proxies = TrustedProxies(line.Flag("trusted-proxy"));
    if (!proxies.ok()) return proxies.error();
    settings.trusted_proxies = std::move(*proxies);
  }
  return settings;
}

}  // namespace velmora::service
