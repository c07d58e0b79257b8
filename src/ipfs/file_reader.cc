/*
 * Hands out a byte range of a UnixFS file in order, one node's data at a time, by walking the DAG
 * depth first with an explicit stack. Enter clips a node's own data to the range and pushes its
 * children, which start right after that data. Next pops finished frames, skips children ending
 * before the current position by the parent's block sizes, and loads and enters the rest. An empty
 * result means the range is done.
 */
#include "ipfs/file_reader.h"

#include <algorithm>
#include <utility>

namespace velmora::ipfs {

FileReader::FileReader(const BlockSource* source, UnixfsNode file, std::uint64_t offset,
                       std::uint64_t length)
    : source_(source), root_(std::move(file)) {
  const std::uint64_t size = root_.file_size();
  // Clamping before adding keeps offset + length from overflowing: with size 100, offset 90 and
  // length UINT64_MAX give [90, 100), and offset 150 gives the empty [100, 100).
  pos_ = std::min(offset, size);
  end_ = pos_ + std::min(length, size - pos_);
}

base::Result<std::string> FileReader::Enter(UnixfsNode node, std::uint64_t start) {
  if (!node.is_file()) return base::Error("unixfs: not a file");
  if (node.links.size() != node.data.blocksizes.size()) {
    return base::Error("unixfs: links and block sizes differ");
  }
  std::string data = node.data.data ? std::move(*node.data.data) : std::string();
  const std::uint64_t data_end = start + data.size();
  // Children follow the node's own data in file order, so the first starts at data_end; a node
  // without links needs no frame.
  if (!node.links.empty()) {
    stack_.push_back(Frame{std::move(node.links), std::move(node.data.blocksizes), 0, data_end});
  }
  if (data_end <= pos_ || start >= end_) return std::string();
  const std::uint64_t from = pos_ - start;
  const std::uint64_t to = std::min(end_, data_end) - start;
  pos_ = start + to;
  // When all of the data is in range it is returned as a whole instead of copying a substring.
  if (from == 0 && to == data.size()) return data;
  return data.substr(from, to - from);
}

base::Result<std::string> FileReader::Next() {
  if (!started_) {
    started_ = true;
    auto piece = Enter(std::move(root_), 0);
    // An empty piece from the root only means its data lies outside the range, not that the range
    // is done, so the walk goes on into its children.
    if (!piece.ok() || !piece->empty()) return piece;
  }
  while (pos_ < end_) {
    if (stack_.empty()) return base::Error("unixfs: file shorter than its size");
    Frame& top = stack_.back();
    if (top.next == top.links.size()) {
      stack_.pop_back();
      continue;
    }
    const Cid cid = top.links[top.next].cid;
    const std::uint64_t start = top.next_start;
    const std::uint64_t size = top.sizes[top.next];
    // The frame is advanced before the child is entered because Enter may push onto stack_, which
    // can invalidate the reference top.
    ++top.next;
    top.next_start += size;
    // A child that ends at or before pos_ is skipped by its block size without being loaded.
    if (start + size <= pos_) continue;
    auto child = LoadNode(*source_, cid);
    if (!child.ok()) return child.error();
    if (child->file_size() != size) return base::Error("unixfs: block size mismatch");
    auto piece = Enter(std::move(child).value(), start);
    if (!piece.ok() || !piece->empty()) return piece;
  }
  stack_.clear();
  return std::string();
}

base::Result<std::string> ReadFileHead(const BlockSource& source, const UnixfsNode& file,
                                       std::uint64_t limit) {
  FileReader reader(&source, file, 0, limit);
  std::string out;
  while (true) {
    auto piece = reader.Next();
    if (!piece.ok()) return piece.error();
    if (piece->empty()) return out;
    out += *piece;
  }
}

}  // namespace velmora::ipfs
