// The verifying CARv1 reader, for the tests and the fake service.
//
// Reads a whole CAR held in memory and checks it: a header of version 1
// naming exactly one root, whole sections to the end, and every block's bytes
// hashing to its CID. Hostile input cannot make it read out of bounds or
// allocate beyond a small multiple of the input's length.
#ifndef VELMORA_CAR_CAR_READER_H_
#define VELMORA_CAR_CAR_READER_H_

#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::car {

// A block as read; `data` points into the CAR's bytes.
struct Block {
  ipfs::Cid cid;
  std::string_view data;
};

struct Car {
  ipfs::Cid root;
  std::vector<Block> blocks;  // in the order of their sections
};

// Reads and verifies the CAR in `bytes`, which must outlive the result.
// Errors, first found first:
//   "EOF" (no bytes at all), "unexpected EOF" (the input ends inside a
//   section), "invalid header: <cause>", "invalid car version: <n>",
//   "empty car, no roots", the CID's parse error (e.g. "invalid cid version
//   number"), "mismatch in content integrity, name: <cid read>, data: <cid of
//   the bytes>", and, after all sections, "unexpected number of roots: <n>".
base::Result<Car> ReadCar(std::string_view bytes);

}  // namespace velmora::car

#endif  // VELMORA_CAR_CAR_READER_H_
