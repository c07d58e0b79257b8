// Content identifiers. Every CID this program makes is a CIDv1 with a
// sha2-256 multihash: 0x01, the codec, 0x12, 0x20 and the 32-byte digest (36
// bytes). Parsing also accepts the 34-byte version-0 form (12 20 + digest).
// The default-constructed Cid is the empty CID: no value.
#ifndef VELMORA_IPFS_CID_H_
#define VELMORA_IPFS_CID_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::ipfs {

inline constexpr std::uint64_t kCodecRaw = 0x55;
inline constexpr std::uint64_t kCodecDagPb = 0x70;
inline constexpr std::uint64_t kCodecDagCbor = 0x71;
inline constexpr std::uint64_t kHashSha256 = 0x12;
// The multihash whose "digest" is the content itself.
inline constexpr std::uint64_t kHashIdentity = 0x00;

class Cid {
 public:
  Cid() = default;

  // The CIDv1 of `data` under `codec`, hashed with sha2-256.
  static Cid Sum(std::uint64_t codec, std::string_view data);
  // Reads a CID at the front of `bytes`; `*consumed` gets its length.
  // Version 0 when the bytes begin 12 20; otherwise the version must be 1
  // ("invalid cid version number").
  static base::Result<Cid> ReadPrefix(std::string_view bytes, std::size_t* consumed);
  // The whole of `bytes` must be one CID.
  static base::Result<Cid> FromBytes(std::string_view bytes);
  // Parses the text form ("b" + base32 for version 1, base58btc for version 0).
  static base::Result<Cid> FromString(std::string_view text);

  bool empty() const { return bytes_.empty(); }
  int version() const { return version_; }
  std::uint64_t codec() const { return codec_; }
  std::uint64_t hash_code() const { return hash_code_; }
  std::string_view digest() const;
  // The byte form.
  const std::string& bytes() const { return bytes_; }
  // The text form: "b" and lower-case unpadded base32 for version 1 (59
  // characters for this program's CIDs), base58btc for version 0, "" when empty.
  std::string String() const;

  bool operator==(const Cid& other) const { return bytes_ == other.bytes_; }
  bool operator<(const Cid& other) const { return bytes_ < other.bytes_; }

 private:
  std::string bytes_;
  int version_ = 0;
  std::uint64_t codec_ = 0;
  std::uint64_t hash_code_ = 0;
  std::size_t digest_offset_ = 0;
};

struct CidHash {
  std::size_t operator()(const Cid& cid) const { return std::hash<std::string>()(cid.bytes()); }
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_CID_H_
