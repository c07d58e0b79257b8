// A client that trusts nothing but a root's CID, as trustless IPFS clients
// are: it fetches a UnixFS DAG one raw block at a time, checks that each
// block's bytes hash to the CID it asked for, and rebuilds every file below
// the root from checked blocks only.
#ifndef VELMORA_TESTS_SUPPORT_VERIFYING_FETCH_H_
#define VELMORA_TESTS_SUPPORT_VERIFYING_FETCH_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::testing {

// Gives the bytes a gateway answered for the raw block `cid`.
using FetchBlock = std::function<base::Result<std::string>(const ipfs::Cid& cid)>;

struct FetchedTree {
  std::map<std::string, std::string> files;  // by path below the root ("a/b.txt"), whole
  std::size_t blocks = 0;                    // fetched and checked
};

// Walks the directory `root` (plain or sharded) through `fetch`. Fails on
// the first block whose bytes do not hash to its CID, that does not decode,
// or whose file sizes disagree with its parent's.
base::Result<FetchedTree> FetchVerified(const FetchBlock& fetch, const ipfs::Cid& root);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_VERIFYING_FETCH_H_
