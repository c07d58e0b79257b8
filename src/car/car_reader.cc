/*
 * Parses a whole CARv1 buffer. It reads the header and checks its size, version and roots, then
 * reads every block section and verifies each block's data against its CID's SHA-256 digest.
 * SectionReader splits the input into length-prefixed payloads, returned as views into the
 * caller's bytes. The one-root rule is checked only after all blocks have been read and verified,
 * so a block error is reported before a root-count error.
 */
#include "car/car_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "car/car_format.h"
#include "codec/sha256.h"
#include "codec/varint.h"

namespace velmora::car {
namespace {

// Reads sections off the front of the input.
class SectionReader {
 public:
  explicit SectionReader(std::string_view in) : in_(in) {}

  bool done() const { return in_.empty(); }

  // The next section's payload, a view into the input.
  base::Result<std::string_view> Next() {
    std::size_t consumed = 0;
    auto length = codec::ReadUvarint(in_, &consumed);
    // A varint cut off by the end of the input reads as "unexpected EOF". Other varint errors pass
    // through as the codec gives them.
    if (!length) {
      if (Truncated()) return base::Error(kErrUnexpectedEof);
      return length.error();
    }
    in_.remove_prefix(consumed);
    // The declared length is compared with what remains before slicing, so a length running past
    // the input is a truncation.
    if (*length > in_.size()) return base::Error(kErrUnexpectedEof);
    std::string_view payload = in_.substr(0, static_cast<std::size_t>(*length));
    in_.remove_prefix(payload.size());
    return payload;
  }

 private:
  // Whether the varint in front was cut off by the end of the input rather
  // than being too long.
  bool Truncated() const {
    // Too many bytes for any varint means it was too long, not cut short.
    if (in_.size() >= codec::kMaxVarintLength) return false;
    for (char c : in_) {
      // A byte without the continuation bit would have ended the varint, so the failure was not
      // truncation.
      if ((static_cast<unsigned char>(c) & 0x80) == 0) return false;
    }
    return true;
  }

  std::string_view in_;
};

base::Status CheckIntegrity(const ipfs::Cid& cid, std::string_view data) {
  // Only SHA-256 is checked. A digest shorter than 32 bytes is compared with that many leading
  // bytes of the sum.
  if (cid.hash_code() != ipfs::kHashSha256 || cid.digest().size() > codec::kSha256Size) {
    return base::Error("unsupported multihash in " + cid.String());
  }
  const codec::Sha256Digest sum = codec::Sha256(data);
  const std::string_view digest(reinterpret_cast<const char*>(sum.data()), cid.digest().size());
  if (digest == cid.digest()) return base::OkStatus();
  // The same prefix over the digest of the bytes actually present.
  std::string computed = cid.bytes();
  // Swaps the trailing digest bytes of the named CID for the computed ones, so the message shows
  // both CIDs in the same form.
  computed.replace(computed.size() - digest.size(), digest.size(), digest);
  auto actual = ipfs::Cid::FromBytes(computed);
  return base::Error("mismatch in content integrity, name: " + cid.String() +
                     ", data: " + (actual ? actual->String() : std::string()));
}

}  // namespace

base::Result<Car> ReadCar(std::string_view bytes) {
  // Empty input is "EOF", kept distinct from input that ends inside a section.
  if (bytes.empty()) return base::Error(kErrEof);
  SectionReader reader(bytes);
  auto payload = reader.Next();
  if (!payload) return payload.error();
  // The size limit is applied before CBOR decoding.
  if (payload->size() > kMaxHeaderSize) {
    return base::Error("invalid header: longer than " + std::to_string(kMaxHeaderSize) + " bytes");
  }
  auto header = DecodeHeader(*payload);
  if (!header) return base::Error("invalid header: " + header.error().message());
  if (header->version != kCarVersion) {
    return base::Error("invalid car version: " + std::to_string(header->version));
  }
  // A header with no "roots" key, or an empty array, is refused here.
  if (header->roots.empty()) return base::Error(kErrNoRoots);

  Car car;
  while (!reader.done()) {
    auto section = reader.Next();
    if (!section) return section.error();
    std::size_t consumed = 0;
    auto cid = ipfs::Cid::ReadPrefix(*section, &consumed);
    if (!cid) return cid.error();
    // What follows the CID in a section is the block's data.
    const std::string_view data = section->substr(consumed);
    if (auto s = CheckIntegrity(*cid, data); !s) return s.error();
    car.blocks.push_back(Block{std::move(cid).value(), data});
  }
  // More than one root is refused only now, after every block has passed.
  if (header->roots.size() != 1) {
    return base::Error("unexpected number of roots: " + std::to_string(header->roots.size()));
  }
  car.root = header->roots[0];
  return car;
}

}  // namespace velmora::car
