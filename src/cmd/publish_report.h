// How `pin` and `deploy` report to scripts: their flags --dry-run, --json
// and (pin only) --cid-only, and what standard output carries then.
//
// With --json standard output is one JSON object and nothing else:
// {"status":"ok"|"failed","root":...,"site":...,"url":...,"parts":...,
// "bytes":...,"error":...}, members that do not apply left out; with
// --cid-only it is the root CID and a line feed on success, nothing on
// failure. Either way the usual lines go to standard error, and any failure
// ends the command with status 1.
#ifndef VELMORA_CMD_PUBLISH_REPORT_H_
#define VELMORA_CMD_PUBLISH_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command.h"

namespace velmora::cmd {

inline constexpr char kDryRunFlag[] = "dry-run";
inline constexpr char kJsonFlag[] = "json";
inline constexpr char kCidOnlyFlag[] = "cid-only";

// Declares --dry-run and --json on `command`, and --cid-only when asked.
void AddPublishFlags(cli::Command& command, bool cid_only);

struct PublishFlags {
  bool dry_run = false;
  bool json = false;
  bool cid_only = false;
};

// What a run of `pin` or `deploy` made, for --json; unset members are left
// out.
struct Outcome {
  std::optional<std::string> root;
  std::optional<std::string> site;
  std::optional<std::string> url;
  std::optional<std::uint64_t> parts;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> error;
};

// The JSON object of `outcome`: "status" "ok" when `ok`, else "failed" with
// its "error" ("failed" when it has none).
std::string OutcomeJson(const Outcome& outcome, bool ok);

// One run's report, made by the handler before it prints anything.
class PublishReport {
 public:
  // Reads the flags of `command`; --json with --cid-only takes the error
  // exit. With either, sends the usual lines to standard error; with --json
  // the error exit still writes the JSON object of the failure, with what
  // the run had made by then. The report must outlive the handler's work.
  explicit PublishReport(const cli::Command& command);
  PublishReport(const PublishReport&) = delete;
  PublishReport& operator=(const PublishReport&) = delete;

  const PublishFlags& flags() const { return flags_; }
  // What the run has made so far; the handler fills it in as it goes.
  Outcome& outcome() { return outcome_; }

  // Ends the run, which failed when a failure line was printed or `failure`
  // is set: writes the JSON object (its "error" the failure lines joined by
  // "; ", else `failure`) or the root CID, and makes sure a run that failed
  // ends with status 1.
  void Finish(const std::optional<std::string>& failure = std::nullopt);

 private:
  PublishFlags flags_;
  Outcome outcome_;
};

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_PUBLISH_REPORT_H_
