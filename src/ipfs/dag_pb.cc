/*
 * Turns a list of links plus a Data payload into DAG-PB bytes and parses such bytes back, with a
 * private helper for the inner link message. EncodeDagPb writes every link with all three fields
 * and puts Data last. DecodeDagPb accepts link fields only in rising number order, and Data at
 * most once and after all links, so re-encoding what it decodes from EncodeDagPb output gives the
 * same bytes.
 */
#include "ipfs/dag_pb.h"

#include <algorithm>

#include "codec/protobuf.h"

namespace velmora::ipfs {
namespace {

constexpr std::uint32_t kNodeData = 1;
constexpr std::uint32_t kNodeLinks = 2;
constexpr std::uint32_t kLinkHash = 1;
constexpr std::uint32_t kLinkName = 2;
constexpr std::uint32_t kLinkTsize = 3;

base::Result<Link> DecodeLink(std::string_view bytes) {
  Link link;
  bool has_hash = false;
  // Each field number must exceed the previous one, which rejects repeated as well as reordered
  // link fields; starting at 0 lets field 1 come first.
  std::uint32_t last = 0;
  codec::WireReader reader(bytes);
  while (!reader.done()) {
    auto field = reader.Next();
    if (!field.ok()) return base::Error("dag-pb: " + field.error().message());
    if (field->number <= last) return base::Error("dag-pb: link fields out of order");
    last = field->number;
    if (field->number == kLinkHash && field->wire_type == codec::kWireBytes) {
      auto cid = Cid::FromBytes(field->bytes);
      if (!cid.ok()) return base::Error("dag-pb: bad link hash: " + cid.error().message());
      link.cid = std::move(*cid);
      has_hash = true;
    } else if (field->number == kLinkName && field->wire_type == codec::kWireBytes) {
      link.name.assign(field->bytes);
    } else if (field->number == kLinkTsize && field->wire_type == codec::kWireVarint) {
      link.tsize = field->varint;
    } else {
      return base::Error("dag-pb: unexpected link field " + std::to_string(field->number));
    }
  }
  // Name and Tsize may be absent and keep their defaults; only the hash is required.
  if (!has_hash) return base::Error("dag-pb: link without a hash");
  return link;
}

}  // namespace

std::string EncodeDagPb(std::vector<Link> links, std::string_view data) {
  // Sorting the by-value copy leaves the caller's vector alone, and the stable sort keeps links
  // with equal names, such as the unnamed links of file nodes, in the order given.
  std::stable_sort(links.begin(), links.end(),
                   [](const Link& a, const Link& b) { return a.name < b.name; });
  std::size_t size = codec::BytesFieldSize(kNodeData, data.size());
  for (const Link& l : links) {
    // An upper bound used only to reserve: 11 covers the Tsize tag plus a varint of at most ten
    // bytes.
    size += codec::BytesFieldSize(kNodeLinks, codec::BytesFieldSize(kLinkHash, l.cid.bytes().size()) +
                                                  codec::BytesFieldSize(kLinkName, l.name.size()) + 11);
  }
  std::string out;
  out.reserve(size);
  std::string body;
  for (const Link& l : links) {
    body.clear();
    codec::AppendBytesField(&body, kLinkHash, l.cid.bytes());
    codec::AppendBytesField(&body, kLinkName, l.name);
    codec::AppendVarintField(&body, kLinkTsize, l.tsize);
    codec::AppendBytesField(&out, kNodeLinks, body);
  }
  codec::AppendBytesField(&out, kNodeData, data);
  return out;
}

base::Result<PbNode> DecodeDagPb(std::string_view bytes) {
  PbNode node;
  codec::WireReader reader(bytes);
  while (!reader.done()) {
    auto field = reader.Next();
    if (!field.ok()) return base::Error("dag-pb: " + field.error().message());
    // Both node fields are length-delimited, so any other wire type is refused before the field
    // number is looked at.
    if (field->wire_type != codec::kWireBytes) return base::Error("dag-pb: unexpected wire type");
    if (field->number == kNodeLinks) {
      // Once Data has been seen no link may follow, matching the order EncodeDagPb writes.
      if (node.has_data) return base::Error("dag-pb: link after data");
      auto link = DecodeLink(field->bytes);
      if (!link.ok()) return link.error();
      node.links.push_back(std::move(*link));
    } else if (field->number == kNodeData) {
      if (node.has_data) return base::Error("dag-pb: data twice");
      node.has_data = true;
      node.data.assign(field->bytes);
    } else {
      return base::Error("dag-pb: unexpected field " + std::to_string(field->number));
    }
  }
  return node;
}

}  // namespace velmora::ipfs
