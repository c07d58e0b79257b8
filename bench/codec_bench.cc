// Micro benchmarks of the codecs on the import's hot paths: hashing a chunk,
// hashing a name for the HAMT, encoding a full file node.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "codec/murmur3.h"
#include "codec/sha256.h"
#include "ipfs/cid.h"
#include "ipfs/dag_pb.h"
#include "ipfs/unixfs.h"

namespace {

void BM_Sha256Chunk(benchmark::State& state) {
  const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(velmora::codec::Sha256(chunk));
  // Reporting iterations times the chunk length lets the library print throughput, e.g. 1000
  // iterations of 8192 bytes is 8,192,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// One run per chunk length: 8 KiB and 1 MiB.
BENCHMARK(BM_Sha256Chunk)->Arg(8192)->Arg(1048576);

void BM_Murmur3Name(benchmark::State& state) {
  const std::string name = "f0001234";
  for (auto _ : state) benchmark::DoNotOptimize(velmora::codec::Murmur3X64_128(name, 0));
}
BENCHMARK(BM_Murmur3Name);

void BM_EncodeFullFileNode(benchmark::State& state) {
  std::vector<velmora::ipfs::Link> links;
  std::vector<std::uint64_t> sizes;
  // Builds 1024 links to raw CIDs of the texts "0" to "1023", each with a size of 1 MiB, so the
  // node describes a 1 GiB file.
  for (int i = 0; i < 1024; ++i) {
    links.push_back({velmora::ipfs::Cid::Sum(velmora::ipfs::kCodecRaw, std::to_string(i)), "", 1048576});
    sizes.push_back(1048576);
  }
  // The data and links are built before the timed loop, so only the encoding is measured.
  const std::string data = velmora::ipfs::FileData(sizes);
  for (auto _ : state) benchmark::DoNotOptimize(velmora::ipfs::EncodeDagPb(links, data));
}
BENCHMARK(BM_EncodeFullFileNode);

}  // namespace

BENCHMARK_MAIN();
