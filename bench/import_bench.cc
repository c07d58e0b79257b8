// Imports a file or directory the way the pin road does and reports the
// root CID, the bytes read, the wall seconds and the throughput.
//
//   import_bench PATH [THREADS]
//
// Prints one line: "<root> <bytes> bytes <seconds> s <MB/s> MB/s". THREADS
// (default: one per core) is the number of hashing threads. Run it under
// /usr/bin/time -v for the peak resident memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ipfs/block_store.h"
#include "ipfs/importer.h"
#include "platform/input_file.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: import_bench PATH [THREADS]\n");
    return 2;
  }
  const std::filesystem::path path = std::filesystem::absolute(argv[1]).lexically_normal();
  const unsigned threads = argc == 3 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 0;

  const auto start = std::chrono::steady_clock::now();
  auto item = velmora::platform::InputFile::Open(path.string());
  if (!item.ok()) {
    std::fprintf(stderr, "%s\n", item.error().message().c_str());
    return 1;
  }
  const bool is_directory = (*item)->is_directory();
  const std::string name = path.filename().string();
  velmora::ipfs::BlockStore store;
  velmora::ipfs::Importer importer(&store, threads);
  auto wrapping = importer.Import(std::move(*item), name, path.parent_path().string());
  if (!wrapping.ok()) {
    std::fprintf(stderr, "%s\n", wrapping.error().message().c_str());
    return 1;
  }
  velmora::ipfs::Cid root = wrapping->cid;
  if (is_directory) root = (*importer.StagingRoot())->Find(name)->cid;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::uint64_t bytes = importer.bytes_read();
  std::printf("%s %llu bytes %.3f s %.1f MB/s\n", root.String().c_str(),
              static_cast<unsigned long long>(bytes), seconds, bytes / 1e6 / seconds);
  return 0;
}
