// The command line of velmora-service: the command words, the global
// --data and --database flags and each command's own flags (--name, --label, --keep,
// --expire-uploads; serve's flags), as "--flag value" or "--flag=value",
// anywhere among the words.
#ifndef VELMORA_SERVICE_COMMAND_LINE_H_
#define VELMORA_SERVICE_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::service {

// The result of ParseCommandLine: the positional words in order and the flags' values, kept apart
// however they were interleaved on the command line.
struct CommandLine {
  // In command-line order, except that a --help becomes a "help" in front; a lone "--" is kept as
  // a word.
  std::vector<std::string> words;
  // Each key is one of ParseCommandLine's known names; the value is the last one given and may be
  // empty, as after "--name=".
  std::map<std::string, std::string> flags;  // by name without dashes

  // The fallback is returned only when the flag is absent; a flag given with an empty value
  // returns "", so a caller such as UserToken must look at `flags` to tell the two apart.
  std::string Flag(const std::string& name, const std::string& fallback = "") const;
};

// Fails with "unknown flag: --x" or "flag needs a value: --x".
base::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// Printed as help; each flag named here must also be in ParseCommandLine's kFlags, or it is
// refused as unknown. The defaults it states are set in code and must stay in step: keep 20 in
// ApiSettings and CollectSettings, 24h expiry in CollectSettings. Sizes use ParseBytes's powers of
// 1024, durations ParseDuration's units, and "none" for a quota is the literal UserQuota tests.
// Operand order matches what is read: user token revoke takes the email, then the label. The lines
// are adjacent literals joined at compile time, with the descriptions aligned at one column.
inline constexpr const char* kUsage =
    "Usage: velmora-service [--data DIR | --database URL] COMMAND\n"
    "\n"
    "Commands:\n"
    "  user add EMAIL [--name NAME]          create a user and print an access token\n"
    "  user token EMAIL [--label LABEL]      print a further access token (its label defaults to the date and a counter)\n"
    "  user tokens EMAIL                     list a user's tokens: label, created, last used\n"
    "  user token revoke EMAIL LABEL         end a user's token at once\n"
    "  user quota EMAIL BYTES|none           cap the bytes a user's pins and uploads hold (500M, 10G: powers of 1024)\n"
    "  user pins EMAIL                       list a user's pins and whether a site's history holds them\n"
    "  user remove EMAIL                     remove a user with their tokens, sites and pins\n"
    "  user list                             list the users, their use and quota\n"
    "  site add EMAIL SITE                   create a site owned by a user and print its id\n"
    "  site list                             list the sites, their roots, pins and domains\n"
    "  site history SITE                     list a site's deploys and rollbacks, newest first\n"
    "  site rollback SITE [ROOT] [--keep N]  serve a site's previous root again, or ROOT from its history\n"
    "  site remove SITE                      remove a site and its history\n"
    "  site domain add SITE HOST             serve a site on its own host name too (--site-domain DOMAIN as for serve)\n"
    "  site domain remove SITE HOST          stop serving a site on that host name\n"
    "  gc [--keep N] [--expire-uploads D]    expire old uploads, delete blocks nothing holds, give the space back\n"
    "  backup FILE                           write a consistent copy of the database to FILE, also while serving (SQLite)\n"
    "  check                                 check the database and that every pin's blocks are stored\n"
    "  migrate                               make or upgrade the schema of the PostgreSQL database of --database\n"
    "  copy --to URL                         copy the data directory's records and blocks into an empty PostgreSQL database\n"
    "  serve [FLAGS]                         serve the API, uploads and sites until SIGINT or SIGTERM (flags below)\n"
    "\n"
    "Flags of serve:\n"
    "  --listen ADDR:PORT                    the address (default 127.0.0.1:8787; IPv6 in brackets: [::1]:8787)\n"
    "  --site-domain DOMAIN                  serve sites as SITE.DOMAIN, roots as CID.ipfs.DOMAIN (default localhost)\n"
    "  --admin-listen ADDR:PORT|off          serve /healthz and /metrics on another address (default 127.0.0.1:8788)\n"
    "  --keep N                              keep N deploys of each site's history, as gc and site rollback do (default 20)\n"
    "  --expire-uploads D                    expire an upload not committed D after its last part, as gc does (default 24h)\n"
    "  --gc-interval D|off                   collect every D while serving (default 1h; D as 90s, 30m, 24h or 7d)\n"
    "  --default-quota BYTES                 the quota of users without one of their own (default none)\n"
    "  --access-log FILE                     append the access log to FILE, opened again on SIGHUP (default standard error)\n"
    "  --trusted-proxy ADDR[,ADDR]           take clients' addresses from these proxies' X-Forwarded-For or Forwarded\n"
    "  --grace SECONDS                       on SIGINT or SIGTERM, let requests in flight finish this long (default 10)\n"
    "  --idle-timeout SECONDS                close a connection silent this long between requests (default 10)\n"
    "  --header-timeout SECONDS              answer 408 to a head incomplete this long after its first byte (default 10)\n"
    "  --send-timeout SECONDS                cut an answer of which the client takes nothing this long (default 30)\n"
    "  --max-request-line BYTES              answer 414 to a longer request line (default 8192)\n"
    "  --max-header-bytes BYTES              answer 431 to more bytes of header lines (default 65536)\n"
    "  --max-header-lines N                  answer 431 to more header lines (default 100)\n"
    "  --header-budget BYTES                 buffer this much of incomplete heads in all, closing the oldest (default 33554432)\n"
    "  --min-body-rate BYTES                 cut a body that moves fewer bytes a second than this... (default 1024)\n"
    "  --body-rate-period SECONDS            ...over this long (default 30)\n"
    "  --upload-slots N                      read and store this many uploads at once (default 8)\n"
    "  --upload-queue N                      let this many more wait for a slot; then answer 503 (default 64)\n"
    "  --upload-wait SECONDS                 answer 503 to an upload that waited this long for a slot (default 10)\n"
    "\n"
    "The data directory defaults to $XDG_DATA_HOME/velmora-service, else\n"
    "~/.local/share/velmora-service.\n"
    "\n"
    "With --database postgresql://USER@HOST:PORT/DATABASE?OPTIONS (or postgresql:\n"
    "for libpq's PG* variables) everything is kept in PostgreSQL instead of the\n"
    "data directory, for several serve processes at once on any number of machines.\n";

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_COMMAND_LINE_H_
