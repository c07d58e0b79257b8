// The CARv1 layout that the writer and the reader share.
//
// A CAR is a sequence of sections; a section is an unsigned varint L and L
// bytes. The first section is the header: the DAG-CBOR map
// {"roots": [42(h'00' + root CID)], "version": 1}, keys in canonical order
// (58 bytes for a 36-byte CID, so the header section takes 59). Every later
// section is a block: the CID's bytes and then the block's bytes.
#ifndef VELMORA_CAR_CAR_FORMAT_H_
#define VELMORA_CAR_CAR_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::car {

inline constexpr std::uint64_t kCarVersion = 1;
inline constexpr std::string_view kRootsKey = "roots";
inline constexpr std::string_view kVersionKey = "version";

// The largest header payload a reader accepts. One root takes 58 bytes; the
// cap keeps a hostile header from making the decoder allocate much.
inline constexpr std::uint64_t kMaxHeaderSize = 65536;

// The input ends before the header: nothing to read at all.
inline constexpr const char* kErrEof = "EOF";
// The input ends inside a section (its length or its payload).
inline constexpr const char* kErrUnexpectedEof = "unexpected EOF";
inline constexpr const char* kErrNoRoots = "empty car, no roots";

struct Header {
  std::vector<ipfs::Cid> roots;
  std::uint64_t version = 0;
};

// The header payload naming `root`, version 1.
std::string EncodeHeader(const ipfs::Cid& root);

// Decodes a header payload. A missing "version" reads as 0 and missing
// "roots" as none; the caller checks both. The error is the cause alone; the
// reader reports it as "invalid header: <cause>".
base::Result<Header> DecodeHeader(std::string_view payload);

// The bytes of a section whose payload takes `payload_size` bytes.
std::uint64_t SectionSize(std::uint64_t payload_size);
// The bytes of the header section naming `root`.
std::uint64_t HeaderSectionSize(const ipfs::Cid& root);
// The bytes of the section of a block of `data_size` bytes.
std::uint64_t BlockSectionSize(const ipfs::Cid& cid, std::uint64_t data_size);

}  // namespace velmora::car

#endif  // VELMORA_CAR_CAR_FORMAT_H_
