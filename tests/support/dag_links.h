// Walking a DAG held as a map of blocks (CID bytes -> block bytes), for the
// fake service's checks of the parts and of a finished upload.
#ifndef VELMORA_TESTS_SUPPORT_DAG_LINKS_H_
#define VELMORA_TESTS_SUPPORT_DAG_LINKS_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

using BlockMap = std::map<std::string, std::string>;

// The CIDs (byte form) that a block links to, in order: the links of a
// dag-pb node; none for any other codec or for a node that does not decode.
std::vector<std::string> LinksOf(const std::string& cid_bytes, std::string_view block);

struct Reach {
  std::set<std::string> present;  // blocks reached and found
  bool complete = true;           // no reached CID was missing
};

// Walks from `root` through the blocks in `blocks`.
Reach Reachable(const std::string& root, const BlockMap& blocks);

// Whether `blocks` holds the root and every block in it hangs from the root
// through blocks of the same map (blocks it links to may be elsewhere).
bool Connected(const std::string& root, const BlockMap& blocks);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_DAG_LINKS_H_
