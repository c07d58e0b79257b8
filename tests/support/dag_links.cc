/*
 * Decodes dag-pb nodes with the protobuf wire reader to list their links. From a root, it walks a
 * block map depth first, recording which reached blocks were found and whether any reached CID was
 * absent. Connected compares the blocks reached with the whole map.
 */
#include "tests/support/dag_links.h"

#include "codec/protobuf.h"
#include "ipfs/cid.h"

namespace velmora::testing {

std::vector<std::string> LinksOf(const std::string& cid_bytes, std::string_view block) {
  std::vector<std::string> links;
  base::Result<ipfs::Cid> cid = ipfs::Cid::FromBytes(cid_bytes);
  if (!cid.ok() || cid->codec() != ipfs::kCodecDagPb) return links;
  codec::WireReader node(block);
  while (!node.done()) {
    base::Result<codec::WireField> field = node.Next();
    if (!field.ok()) return links;
    // Fields of other numbers or wire types are skipped. A field that fails to decode ends the
    // node, and the links found so far are kept.
    if (field->number != 2 || field->wire_type != codec::kWireBytes) continue;  // PBNode.Links
    codec::WireReader link(field->bytes);
    while (!link.done()) {
      base::Result<codec::WireField> part = link.Next();
      if (!part.ok()) break;
      if (part->number == 1 && part->wire_type == codec::kWireBytes) {  // PBLink.Hash
        // Only the first Hash field of each link counts; the rest of the link is not read.
        links.emplace_back(part->bytes);
        break;
      }
    }
  }
  return links;
}

Reach Reachable(const std::string& root, const BlockMap& blocks) {
  Reach reach;
  std::vector<std::string> todo{root};
  std::set<std::string> visited;
  while (!todo.empty()) {
    std::string cid = std::move(todo.back());
    todo.pop_back();
    // A CID reached through two links is walked only once, and a cycle cannot loop for ever.
    if (!visited.insert(cid).second) continue;
    auto it = blocks.find(cid);
    if (it == blocks.end()) {
      reach.complete = false;
      continue;
    }
    reach.present.insert(cid);
    for (std::string& link : LinksOf(cid, it->second)) todo.push_back(std::move(link));
  }
  return reach;
}

bool Connected(const std::string& root, const BlockMap& blocks) {
  Reach reach = Reachable(root, blocks);
  // Example: a root linking two blocks, plus one stray block, gives 3 blocks present against a map
  // size of 4, so the result is false.
  return reach.present.count(root) == 1 && reach.present.size() == blocks.size();
}

}  // namespace velmora::testing
