/*
 * Implements the `pin` command and the two paths behind it. The real path packs a path and uploads
 * its DAG through PutCar. The dry run packs the same path and only builds a split plan to count
 * parts and bytes. pinFn wraps either in a PublishReport, and every exit ends with Finish so
 * --json or --cid-only output is always written.
 */
#include "cmd/pin.h"

#include "base/console.h"
#include "car/splitter.h"
#include "cli/command.h"
#include "cmd/handlers.h"
#include "cmd/publish_report.h"
#include "internal/auth/credentials.h"

namespace velmora::cmd {

PinResult wsPinPath(const sync::ContextPtr& ctx, const std::string& path, const PackOptions& options) {
  // packPath's failure returns at once, before anything is uploaded.
  base::Result<PackedPath> packed = packPath(path, options);
  if (!packed.ok()) return PinResult{ipfs::Cid(), packed.error()};
  return PutCar(ctx, *packed->store, packed->name, packed->root);
}

PinResult dryRunPath(const std::string& path, PackOptions options) {
  // `options` is taken by value, so turning on file listing only affects this call's copy.
  options.list_files = true;
  base::Result<PackedPath> packed = packPath(path, options);
  if (!packed.ok()) return PinResult{ipfs::Cid(), packed.error()};
  // The splitter is used only for its part count and total bytes; no part is taken from it.
  auto plan = car::Splitter::Create(*packed->store, packed->root, car::kTargetPartSize);
  if (!plan.ok()) return PinResult{ipfs::Cid(), plan.error()};
  base::PrintLine("🚚 Dry run: nothing uploaded");
  return PinResult{packed->root, std::nullopt, (*plan)->part_count(), (*plan)->total_bytes()};
}

void pinFn(cli::Command& cmd, const Args& args) {
  PublishReport report(cmd);
  const bool dry_run = report.flags().dry_run;
  // A dry run sends nothing, so it skips the login check.
  if (!dry_run && !auth::GetCredentials().ok()) {
    base::PrintLine("❌ You are not logged in. Please login to continue");
    report.Finish();
    return;
  }
  if (args.size() != 1) {
    base::PrintLine("❌ Can only pin a single file or directory (e.g. `velmora pin example.txt`)");
    report.Finish();
    return;
  }
  // Only the real upload gets the command's context; dryRunPath runs without one.
  PinResult pinned = dry_run ? dryRunPath(args[0]) : wsPinPath(cmd.context_ptr(), args[0]);
  if (pinned.error) {
    // The error's message becomes Finish's `failure`; Finish still prefers any failure lines
    // already printed.
    report.Finish(pinned.error->message());
    return;
  }
  // The outcome is filled in only on success, so a failed run's JSON carries no root, parts or
  // bytes.
  Outcome& outcome = report.outcome();
  outcome.root = pinned.root.String();
  outcome.parts = pinned.parts;
  outcome.bytes = pinned.bytes;
  report.Finish();
}

}  // namespace velmora::cmd
