// The admin commands of velmora-service, one function each. Each prints
// its result on standard output, every name and text from the store
// escaped (admin_text.h), and takes the error exit on a failure.
#ifndef VELMORA_SERVICE_ADMIN_COMMANDS_H_
#define VELMORA_SERVICE_ADMIN_COMMANDS_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "service/collector.h"
#include "service/command_line.h"
#include "service/database.h"
#include "store/store.h"

namespace velmora::service {

// What an admin command is given: the words after its own, its flags and
// the store.
struct Invocation {
  const std::vector<std::string>& operands;
  const CommandLine& line;
  store::Store& store;
};

void UserAdd(const Invocation& call);
void UserToken(const Invocation& call);
void UserTokens(const Invocation& call);
void UserTokenRevoke(const Invocation& call);
void UserQuota(const Invocation& call);
void UserPins(const Invocation& call);
void UserRemove(const Invocation& call);
void UserList(const Invocation& call);
void SiteAdd(const Invocation& call);
void SiteList(const Invocation& call);
void SiteHistory(const Invocation& call);
void SiteRollback(const Invocation& call);
void SiteRemove(const Invocation& call);
void SiteDomainAdd(const Invocation& call);
void SiteDomainRemove(const Invocation& call);
void Gc(const Invocation& call);
void Backup(const Invocation& call);
void Check(const Invocation& call);

// The commands that work on the database itself rather than through the
// store (admin_database.cc): `migrate` makes or upgrades a PostgreSQL
// database's schema; `copy` fills an empty PostgreSQL database (--to) with
// the records and blocks of a data directory.
void Migrate(const Database& database, const CommandLine& line);
void Copy(const Database& database, const CommandLine& line);

// The value of a result; on an error, the error exit with its text escaped.
template <typename T>
T OrExit(base::Result<T> result);
void OrExit(const base::Status& status);
[[noreturn]] void Exit(const base::Error& error);

// The collector's settings from --keep and --expire-uploads (their
// defaults when absent); the error exit on a bad value.
CollectSettings CollectSettingsOf(const CommandLine& line);

template <typename T>
T OrExit(base::Result<T> result) {
  if (!result.ok()) Exit(result.error());
  return std::move(*result);
}

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_ADMIN_COMMANDS_H_
