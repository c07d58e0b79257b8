/*
 * Builds and parses the header payload of a CARv1 file in DAG-CBOR, and gives the byte sizes of
 * sections. EncodeHeader writes a fixed two-entry map naming one root. DecodeHeader accepts the
 * two known keys in any order, rejects any other key, and leaves count and version checks to the
 * caller. DecodeRoots turns each tagged byte string back into a Cid.
 */
#include "car/car_format.h"

#include <utility>

#include "codec/cbor.h"
#include "codec/varint.h"

namespace velmora::car {
namespace {

namespace cbor = codec::cbor;

base::Result<std::vector<ipfs::Cid>> DecodeRoots(const cbor::Value& value) {
  if (value.kind != cbor::Value::Kind::kArray) return base::Error("roots is not an array");
  std::vector<ipfs::Cid> roots;
  for (const cbor::Value& item : value.items) {
    // Each root must be a tag wrapping exactly one byte string.
    if (item.kind != cbor::Value::Kind::kTag || item.items.size() != 1 ||
        item.items[0].kind != cbor::Value::Kind::kBytes) {
      return base::Error("root is not a CID link");
    }
    const std::string& bytes = item.items[0].bytes;
    // The byte string is a zero byte then the CID's bytes, matching EncodeHeader; the zero is
    // skipped before parsing.
    if (bytes.empty() || bytes[0] != '\0') return base::Error("root CID lacks its leading zero byte");
    auto cid = ipfs::Cid::FromBytes(std::string_view(bytes).substr(1));
    if (!cid) return cid.error();
    roots.push_back(std::move(cid).value());
  }
  return roots;
}

}  // namespace

std::string EncodeHeader(const ipfs::Cid& root) {
  std::string out;
  // "roots" comes before "version", the shorter key first.
  cbor::AppendHead(&out, cbor::Major::kMap, 2);
  cbor::AppendText(&out, kRootsKey);
  cbor::AppendHead(&out, cbor::Major::kArray, 1);
  cbor::AppendHead(&out, cbor::Major::kTag, cbor::kTagCid);
  std::string link(1, '\0');
  link += root.bytes();
  cbor::AppendBytes(&out, link);
  cbor::AppendText(&out, kVersionKey);
  cbor::AppendUnsigned(&out, kCarVersion);
  return out;
}

base::Result<Header> DecodeHeader(std::string_view payload) {
  auto value = cbor::Decode(payload);
  if (!value) return value.error();
  if (value->kind != cbor::Value::Kind::kMap) return base::Error("header is not a map");
  Header header;
  for (const cbor::MapEntry& entry : value->entries) {
    // A key that appears twice takes its last value.
    if (entry.key == kRootsKey) {
      auto roots = DecodeRoots(entry.value);
      if (!roots) return roots.error();
      header.roots = std::move(roots).value();
    } else if (entry.key == kVersionKey) {
      if (entry.value.kind != cbor::Value::Kind::kUnsigned) return base::Error("version is not an unsigned integer");
      header.version = entry.value.number;
    } else {
      return base::Error("unknown header key \"" + entry.key + "\"");
    }
  }
  return header;
}

std::uint64_t SectionSize(std::uint64_t payload_size) {
  // For a 58-byte header payload, 1 + 58 = 59. A payload of 128 or more needs a 2-byte varint.
  return codec::UvarintSize(payload_size) + payload_size;
}

std::uint64_t HeaderSectionSize(const ipfs::Cid& root) {
  return SectionSize(EncodeHeader(root).size());
}

std::uint64_t BlockSectionSize(const ipfs::Cid& cid, std::uint64_t data_size) {
  // A block's payload is its CID bytes followed by its data.
  return SectionSize(cid.bytes().size() + data_size);
}

}  // namespace velmora::car
