// Imports a file or directory, then cuts the DAG into CAR parts of 10 MiB the
// way the upload does (one part at a time, each dropped once built), and
// reports the time of each stage and the peak resident memory after each.
//
//   split_bench PATH
//
// Prints: root, parts, part bytes, the wall and processor seconds of the
// import and of the split, the split's seconds per GiB of parts, and VmHWM (peak RSS, Linux /proc) after the import and after
// the split. Run it under /usr/bin/time -v for the process's own figures.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "car/splitter.h"
#include "ipfs/block_store.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"

namespace {

using velmora::car::Splitter;
using Clock = std::chrono::steady_clock;

// The peak resident set so far in KiB, 0 where /proc is not there.
long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Processor time of the whole process (all threads) since `since`.
double CpuSeconds(std::clock_t since) { return static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: split_bench PATH\n");
    return 2;
  }
  const std::filesystem::path path = std::filesystem::absolute(argv[1]);
  auto item = velmora::platform::InputFile::Open(path.string());
  if (!item.ok()) {
    std::fprintf(stderr, "open: %s\n", item.error().message().c_str());
    return 1;
  }
  velmora::ipfs::BlockStore store;
  const Clock::time_point import_start = Clock::now();
  const std::clock_t import_cpu = std::clock();
  velmora::ipfs::Importer importer(&store);
  auto wrap = importer.Import(std::move(*item), path.filename().string(), path.parent_path().string());
  if (!wrap.ok()) {
    std::fprintf(stderr, "import: %s\n", wrap.error().message().c_str());
    return 1;
  }
  const double import_seconds = Seconds(import_start);
  const double import_cpu_seconds = CpuSeconds(import_cpu);
  const long rss_import = PeakRssKiB();

  const Clock::time_point split_start = Clock::now();
  const std::clock_t split_cpu = std::clock();
  auto splitter = Splitter::Create(store, wrap->cid, velmora::car::kTargetPartSize);
  if (!splitter.ok()) {
    std::fprintf(stderr, "split: %s\n", splitter.error().message().c_str());
    return 1;
  }
  unsigned long long parts = 0;
  unsigned long long bytes = 0;
  while (true) {
    auto part = (*splitter)->Next();
    if (!part.ok()) {
      std::fprintf(stderr, "part: %s\n", part.error().message().c_str());
      return 1;
    }
    if (!part->has_value()) break;
    ++parts;
    bytes += (*part)->size();
  }
  const double split_seconds = Seconds(split_start);
  const double split_cpu_seconds = CpuSeconds(split_cpu);
  const long rss_split = PeakRssKiB();

  std::printf("root %s\nparts %llu (planned %llu)\npart bytes %llu (planned %llu)\n",
              wrap->cid.String().c_str(), parts, static_cast<unsigned long long>((*splitter)->part_count()),
              bytes, static_cast<unsigned long long>((*splitter)->total_bytes()));
  const double gib = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
  std::printf("import %.3f s (cpu %.3f s)\n", import_seconds, import_cpu_seconds);
  std::printf("split %.3f s (cpu %.3f s): %.3f s/GiB, cpu %.3f s/GiB of parts\n", split_seconds,
              split_cpu_seconds, split_seconds / gib, split_cpu_seconds / gib);
  std::printf("peak rss after import %ld KiB\npeak rss after split %ld KiB (+%ld KiB)\n", rss_import,
              rss_split, rss_split - rss_import);
  return 0;
}
