/*
 * Tests the progress text, the environment check, and that a ProgressLine with no terminal stays
 * hidden. FormatProgress is checked against a table of plans, counts, elapsed seconds and widths,
 * each with its exact expected line. The narrow-terminal rows show pieces dropped whole, in a
 * fixed order, as the width shrinks. ProgressAllowed is fed the raw TERM and VELMORA_NO_PROGRESS
 * values. The last test builds lines whose Columns reports no terminal and checks that Stop() can
 * still be called.
 */
#include "base/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::base {
namespace {

// Byte sizes are written in MiB so the expected "1.0 GiB" and "512.0 MiB" are easy to check: 1024
// * kMiB is one GiB.
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(FormatProgress, CountsTotalsRateAndTimeLeft) {
  // One file of 1 GiB. The first rows show a line with no rate at zero bytes, and no time left
  // once every byte is done.
  const ProgressPlan file{"Packing", "files", 1, 1024 * kMiB};
  // Totals of 0 mean unknown, so these rows show plain counts with no "/total", no percentage and
  // no time left.
  const ProgressPlan tree{"Packing", "files", 0, 0};
  // Worked row: 100 MiB of 1024 after 50 s gives 2.0 MiB/s and (1024 - 100) / 2 = 462 s, shown as
  // 7m42s. 100/1024 is 9.77%, shown truncated as 9%. With 1 MiB after 60 s, the rate is 17.1 KiB/s
  // and 1023 * 60 = 61380 s, shown as 17h03m.
  const ProgressPlan upload{"Uploading", "parts", 103, 1024 * kMiB};
  struct Case {
    ProgressPlan plan;
    std::uint64_t items, bytes;
    double seconds;
    int columns;
    std::string want;
  };
  const std::vector<Case> cases = {
      {file, 0, 0, 0.1, 80, "Packing: 0/1 files, 0 B/1.0 GiB (0%)"},
      {file, 0, 512 * kMiB, 2, 80, "Packing: 0/1 files, 512.0 MiB/1.0 GiB (50%), 256.0 MiB/s, 2s left"},
      {file, 1, 1024 * kMiB, 4, 80, "Packing: 1/1 files, 1.0 GiB/1.0 GiB (100%), 256.0 MiB/s"},
      {tree, 1234, 1536, 1, 80, "Packing: 1234 files, 1.5 KiB, 1.5 KiB/s"},
      {tree, 3, 1023, 1, 80, "Packing: 3 files, 1023 B, 1023 B/s"},
      {upload, 12, 100 * kMiB, 50, 80,
       "Uploading: 12/103 parts, 100.0 MiB/1.0 GiB (9%), 2.0 MiB/s, 7m42s left"},
      {upload, 1, kMiB, 1, 80, "Uploading: 1/103 parts, 1.0 MiB/1.0 GiB (0%), 1.0 MiB/s, 17m03s left"},
      {upload, 1, kMiB, 60, 80, "Uploading: 1/103 parts, 1.0 MiB/1.0 GiB (0%), 17.1 KiB/s, 17h03m left"},
      // A narrow terminal: whole pieces left out, the rate first, then the
      // time left, the bytes (the percentage stays), the counts, the stage.
      {upload, 12, 100 * kMiB, 50, 80, "Uploading: 12/103 parts, 100.0 MiB/1.0 GiB (9%), 2.0 MiB/s, 7m42s left"},
      {upload, 12, 100 * kMiB, 50, 60, "Uploading: 12/103 parts, 100.0 MiB/1.0 GiB (9%), 7m42s left"},
      {upload, 12, 100 * kMiB, 50, 50, "Uploading: 12/103 parts, 100.0 MiB/1.0 GiB (9%)"},
      {upload, 12, 100 * kMiB, 50, 40, "Uploading: 12/103 parts, 9%"},
      {upload, 12, 100 * kMiB, 50, 21, "Uploading: 9%"},
      {upload, 12, 100 * kMiB, 50, 12, "9%"},
      {upload, 12, 100 * kMiB, 50, 3, "9%"},
      {upload, 12, 100 * kMiB, 50, 2, ""},
      {tree, 1234, 1536, 1, 30, "Packing: 1234 files, 1.5 KiB"},
      {tree, 1234, 1536, 1, 20, "Packing: 1234 files"},
      {tree, 1234, 1536, 1, 10, "Packing"},
      {tree, 1234, 1536, 1, 5, ""},
      {upload, 12, 100 * kMiB, 50, 0,
       "Uploading: 12/103 parts, 100.0 MiB/1.0 GiB (9%), 2.0 MiB/s, 7m42s left"},
  };
  // Width trace for the upload row: the full line takes 70 characters, so 80 columns (at most 79)
  // fits it all. At 60 columns (59 allowed), dropping the rate leaves exactly 59. At 2 columns,
  // one character is allowed, so even "9%" gives "".
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProgress(c.plan, c.items, c.bytes, c.seconds, c.columns), c.want);
  }
}

TEST(ProgressAllowed, TermAndTheVariable) {
  // Both variables unset allows the line.
  EXPECT_TRUE(ProgressAllowed(nullptr, nullptr));
  EXPECT_TRUE(ProgressAllowed("xterm-256color", ""));
  EXPECT_FALSE(ProgressAllowed("dumb", nullptr));
  EXPECT_FALSE(ProgressAllowed("xterm", "1"));
  // Any non-empty value disables it, "0" included.
  EXPECT_FALSE(ProgressAllowed("xterm", "0"));
}

TEST(ProgressLine, NotATerminalStartsNothing) {
  ProgressCounts counts;
  // Both an empty std::function and one returning 0 mean standard error is not a terminal.
  for (const ProgressLine::Columns& columns : {ProgressLine::Columns(), ProgressLine::Columns([] { return 0; })}) {
    ProgressLine line(columns, {"Packing", "files", 0, 0}, counts);
    EXPECT_FALSE(line.shown());
    // Stop() on a line that never started a thread must still return cleanly.
    line.Stop();
  }
}

}  // namespace
}  // namespace velmora::base
