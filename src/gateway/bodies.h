// The streamed body of a file: its bytes through its DAG, a few nodes and
// one leaf at a time. The block source must outlive the body.
#ifndef VELMORA_GATEWAY_BODIES_H_
#define VELMORA_GATEWAY_BODIES_H_

#include <cstdint>
#include <string>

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

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_BODIES_H_
