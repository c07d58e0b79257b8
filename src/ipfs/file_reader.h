// Reading a byte range of a UnixFS file through its DAG, one leaf at a time.
//
// The reader keeps the path from the file's root to the current leaf (each
// node's links and block sizes) and the leaf being handed out, so its memory
// is a few nodes and one leaf whatever the file's size. Children wholly
// before the range are skipped by their block sizes without being read.
//
// A FileReader is used by one thread; the source must outlive it.
#ifndef VELMORA_IPFS_FILE_READER_H_
#define VELMORA_IPFS_FILE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/unixfs_node.h"

namespace velmora::ipfs {

class FileReader {
 public:
  // Reads bytes [offset, offset + length) of `file`, cut to its size.
  FileReader(const BlockSource* source, UnixfsNode file, std::uint64_t offset, std::uint64_t length);

  // The next piece of the range, in order: at most one node's data. An empty
  // string once the whole range has been handed out. A block that cannot be
  // read, does not decode, is no file node or disagrees with the size its
  // parent gives it fails the read; so does a DAG shorter than its size.
  base::Result<std::string> Next();

 private:
  // A node whose children are still being walked.
  struct Frame {
    std::vector<Link> links;
    std::vector<std::uint64_t> sizes;
    std::size_t next = 0;
    std::uint64_t next_start = 0;  // file offset of the child links[next]
  };

  // Makes `node`, which starts at file offset `start`, the current node:
  // returns the part of its own data inside the range and pushes its
  // children.
  base::Result<std::string> Enter(UnixfsNode node, std::uint64_t start);

  const BlockSource* source_;
  UnixfsNode root_;
  bool started_ = false;
  std::vector<Frame> stack_;
  std::uint64_t pos_;
  std::uint64_t end_;
};

// The whole of a small file in memory (a _redirects file, the head of a file
// to sniff): the first `limit` bytes at most.
base::Result<std::string> ReadFileHead(const BlockSource& source, const UnixfsNode& file,
                                       std::uint64_t limit);

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_FILE_READER_H_
