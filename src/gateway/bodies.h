// The streamed bodies of the gateway: a file's bytes through its DAG, and a
// CARv1 of a DAG. Each holds a few nodes and one block at a time; the block
// source must outlive the body.
#ifndef VELMORA_GATEWAY_BODIES_H_
#define VELMORA_GATEWAY_BODIES_H_

#include <cstdint>
#include <string>

#include "car/dag_walk.h"
#include "gateway/message.h"
#include "ipfs/file_reader.h"

namespace velmora::gateway {

class FileBody : public Body {
 public:
  FileBody(const ipfs::BlockSource* source, ipfs::UnixfsNode file, std::uint64_t offset, std::uint64_t length)
      : reader_(source, std::move(file), offset, length) {}
  base::Result<std::string> Next() override { return reader_.Next(); }

 private:
  ipfs::FileReader reader_;
};

// The header section, then one block section per piece, in the walk's order.
class CarBody : public Body {
 public:
  CarBody(const ipfs::BlockSource* source, const ipfs::Cid& root) : root_(root), walk_(source, root) {}
  base::Result<std::string> Next() override;

 private:
  ipfs::Cid root_;
  car::DagWalk walk_;
  bool header_sent_ = false;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_BODIES_H_
