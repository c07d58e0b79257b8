/*
 * Declares the publish flags, renders an Outcome as one compact JSON object, and implements
 * PublishReport. The constructor reads the flags and rejects --json with --cid-only. With either
 * flag it moves the usual lines to standard error, and with --json it hooks the error exit to
 * print a failed object. Finish judges success from printed failure lines and its argument, then
 * writes the JSON or the bare CID.
 */
#include "cmd/publish_report.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error_exit.h"
#include "codec/json_record.h"

namespace velmora::cmd {
namespace {

// "a; b; c".
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  // No separator goes before the first line, so {"a","b"} gives "a; b" and an empty list gives "".
  for (const std::string& line : lines) out += (out.empty() ? "" : "; ") + line;
  return out;
}

}  // namespace

void AddPublishFlags(cli::Command& command, bool cid_only) {
  if (cid_only) command.Flags().AddBool(kCidOnlyFlag, '\0', "print only the root CID on standard output");
  command.Flags().AddBool(kDryRunFlag, '\0', "list what would be published and its root CID; upload nothing");
  command.Flags().AddBool(kJsonFlag, '\0', "print the outcome as one JSON object on standard output");
}

std::string OutcomeJson(const Outcome& outcome, bool ok) {
  // The record layer writes what its fields point at; these copies live
  // until it has.
  std::string status = ok ? "ok" : "failed";
  Outcome o = outcome;
  std::int64_t parts = o.parts.value_or(0), bytes = o.bytes.value_or(0);
  std::string error = o.error.value_or("failed");
  // Push order fixes member order: status, root, site, url, parts, bytes, error.
  codec::JsonFields fields = {{"status", &status}};
  if (o.root) fields.push_back({"root", &*o.root});
  if (o.site) fields.push_back({"site", &*o.site});
  if (o.url) fields.push_back({"url", &*o.url});
  if (o.parts) fields.push_back({"parts", &parts});
  if (o.bytes) fields.push_back({"bytes", &bytes});
  // "error" appears only when not ok, even if the outcome holds an error.
  if (!ok) fields.push_back({"error", &error});
  return codec::WriteJsonCompact(fields);
}

PublishReport::PublishReport(const cli::Command& command) {
  const cli::FlagSet& flags = command.Flags();
  flags_ = {flags.GetBool(kDryRunFlag), flags.GetBool(kJsonFlag), flags.GetBool(kCidOnlyFlag)};
  // This is checked before the line redirect, so the message still goes out the normal way.
  if (flags_.json && flags_.cid_only) base::ErrorExit(base::Error("--cid-only and --json cannot be used together"));
  // Without either flag, standard output keeps the usual lines and no exit hook is installed.
  if (!flags_.json && !flags_.cid_only) return;
  base::LinesToStandardError();
  if (flags_.json) {
    base::OnErrorExit([this](const base::Error& error) {
      // Failure lines printed so far come first, with the exit error's message last.
      std::vector<std::string> lines = base::FailureLines();
      lines.push_back(error.message());
      outcome_.error = Joined(lines);
      base::PrintResult(OutcomeJson(outcome_, false) + "\n");
    });
  }
}

void PublishReport::Finish(const std::optional<std::string>& failure) {
  // Any printed failure line fails the run, even with no `failure` given.
  const bool ok = !base::FailureLinePrinted() && !failure;
  if (!ok) {
    base::MarkFailure();
    const std::string lines = Joined(base::FailureLines());
    // Joined failure lines win; `failure` is used only when none were printed.
    outcome_.error = lines.empty() ? failure : lines;
  }
  if (flags_.json) {
    base::PrintResult(OutcomeJson(outcome_, ok) + "\n");
  } else if (flags_.cid_only && ok && outcome_.root) {
    base::PrintResult(*outcome_.root + "\n");
  }
}

}  // namespace velmora::cmd
