// The subset of DAG-CBOR that the CAR header needs: unsigned and negative
// integers, byte and text strings, arrays, maps with text keys, tag 42 (a
// CID), true, false and null. Definite lengths only.
//
// Writing appends the head of each item in its shortest form, as DAG-CBOR
// requires; the caller lays out the items in canonical order.
//
// Decoding takes one whole item from untrusted bytes. It never reads past the
// input, refuses lengths that the remaining input cannot hold before
// allocating anything for them, limits nesting, and so allocates in
// proportion to the input's length.
#ifndef VELMORA_CODEC_CBOR_H_
#define VELMORA_CODEC_CBOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::codec::cbor {

enum class Major : std::uint8_t {
  kUnsigned = 0,
  kNegative = 1,
  kBytes = 2,
  kText = 3,
  kArray = 4,
  kMap = 5,
  kTag = 6,
  kSimple = 7,
};

// The tag that marks a CID in DAG-CBOR.
inline constexpr std::uint64_t kTagCid = 42;
// The deepest nesting of arrays, maps and tags that Decode accepts.
inline constexpr int kMaxDepth = 16;

// Appends an item head: the major type and its argument in shortest form.
void AppendHead(std::string* out, Major major, std::uint64_t argument);
void AppendUnsigned(std::string* out, std::uint64_t value);
void AppendBytes(std::string* out, std::string_view bytes);
void AppendText(std::string* out, std::string_view text);

struct MapEntry;

// A decoded item.
struct Value {
  enum class Kind { kUnsigned, kNegative, kBytes, kText, kArray, kMap, kTag, kBool, kNull };

  Kind kind = Kind::kNull;
  // kUnsigned: the value; kNegative: n for the value -1 - n; kTag: the tag
  // number; kBool: 0 or 1.
  std::uint64_t number = 0;
  std::string bytes;           // kBytes and kText
  std::vector<Value> items;    // kArray; kTag holds its one item here
  std::vector<MapEntry> entries;  // kMap, in encoded order, keys distinct
};

struct MapEntry {
  std::string key;
  Value value;
};

// Decodes `bytes`, which must hold exactly one item. Errors read
// "cbor: <what went wrong>".
base::Result<Value> Decode(std::string_view bytes);

}  // namespace velmora::codec::cbor

#endif  // VELMORA_CODEC_CBOR_H_
