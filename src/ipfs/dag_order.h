// The order in which a DAG lists the paths inside a directory item: name by
// name from the top, each name byte-wise, so "a/b" comes before "a.txt" (the
// directory "a" sorts before the name "a.txt").
#ifndef VELMORA_IPFS_DAG_ORDER_H_
#define VELMORA_IPFS_DAG_ORDER_H_

#include <algorithm>
#include <string_view>

namespace velmora::ipfs {

// Whether `a` comes before `b`; both names joined with "/".
inline bool DagOrder(std::string_view a, std::string_view b) {
  // "/" ends a name: it sorts before every byte a name can hold.
  auto rank = [](char c) { return c == '/' ? 0u : static_cast<unsigned char>(c) + 1u; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&rank](char x, char y) { return rank(x) < rank(y); });
}

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_DAG_ORDER_H_
