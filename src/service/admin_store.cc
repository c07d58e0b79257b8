// The commands on the store as a whole: collection, backup and check.
#include <iostream>

#include "service/admin_commands.h"
#include "service/admin_text.h"

namespace velmora::service {

CollectSettings CollectSettingsOf(const CommandLine& line) {
  CollectSettings settings;
  // Each flag replaces the CollectSettings default only when it is given; a bad value takes the
  // error exit.
  if (line.flags.count("keep") != 0) settings.keep = OrExit(ParseCount("keep", line.Flag("keep")));
  if (line.flags.count("expire-uploads") != 0) settings.expire_uploads = OrExit(ParseDuration(line.Flag("expire-uploads")));
  return settings;
}

void Gc(const Invocation& call) {
  // The same flags as rollback set what is kept, and the report gives what Collect freed, expired
  // and released.
  const CollectReport report = OrExit(Collect(call.store, CollectSettingsOf(call.line)));
  std::cout << "freed " << report.freed_blocks << " blocks (" << report.freed_bytes << " bytes); expired "
            << report.expired_uploads << " uploads; released " << report.released_pins << " pins from "
            << report.dropped_entries << " history entries\n";
}

void Backup(const Invocation& call) {
  OrExit(call.store.Backup(call.operands[0]));
  std::cout << "backed up to " << Escaped(call.operands[0]) << "\n";
}

void Check(const Invocation& call) {
  // Every problem is printed, escaped, before the error exit, so all are seen even though the
  // command fails; an empty list prints ok.
  std::vector<std::string> problems = OrExit(call.store.Check());
  for (const std::string& problem : problems) std::cout << Escaped(problem) << "\n";
  if (!problems.empty()) Exit(base::Error("the check found " + std::to_string(problems.size()) + " problems"));
  std::cout << "ok\n";
}

}  // namespace velmora::service
