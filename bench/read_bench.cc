// Reads a file through its UnixFS DAG the way the gateway serves it: imports
// PATH into a BlockStore, then reads the whole file with a FileReader, one
// leaf at a time, and reports the read alone.
//
//   read_bench PATH
//
// Prints one line: "<bytes> bytes <seconds> s <MB/s> MB/s peak <KiB> KiB",
// where seconds and the peak resident memory (VmHWM, reset after the
// import) cover the read only. Linux only (/proc/self).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ipfs/block_store.h"
#include "ipfs/file_reader.h"
#include "ipfs/importer.h"
#include "ipfs/unixfs_dir.h"
#include "platform/input_file.h"

namespace {

// The peak resident set since the last reset, in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmHWM:" && status >> value) return value;
  }
  return -1;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_bench PATH\n");
    return 2;
  }
  const std::filesystem::path path = std::filesystem::absolute(argv[1]).lexically_normal();
  auto item = velmora::platform::InputFile::Open(path.string());
  if (!item.ok()) return Fail(item.error().message());
  velmora::ipfs::BlockStore store;
  velmora::ipfs::Importer importer(&store);
  const std::string name = path.filename().string();
  auto wrapping = importer.Import(std::move(*item), name, path.parent_path().string());
  if (!wrapping.ok()) return Fail(wrapping.error().message());
  auto file = velmora::ipfs::ResolvePath(store, wrapping->cid, {name});
  if (!file.ok()) return Fail(file.error().message());

  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current resident set
  const auto start = std::chrono::steady_clock::now();
  velmora::ipfs::FileReader reader(&store, *file, 0, file->file_size());
  std::uint64_t bytes = 0;
  while (true) {
    auto piece = reader.Next();
    if (!piece.ok()) return Fail(piece.error().message());
    if (piece->empty()) break;
    bytes += piece->size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bytes != file->file_size()) return Fail("short read");
  std::printf("%llu bytes %.3f s %.1f MB/s peak %ld KiB\n", static_cast<unsigned long long>(bytes), seconds,
              bytes / 1e6 / seconds, PeakKib());
  return 0;
}
