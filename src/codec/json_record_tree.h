// JSON text parsed into a small tree that keeps object members in document
// order, duplicates included, so that the record reader can apply them one
// by one as Go's encoding/json does. Before parsing, each invalid UTF-8 byte
// becomes U+FFFD and each escaped lone surrogate "\ufffd", as Go reads
// them. Nesting deeper than 10000 levels fails. Error texts never quote the
// input.
#ifndef VELMORA_CODEC_JSON_RECORD_TREE_H_
#define VELMORA_CODEC_JSON_RECORD_TREE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::codec::json_internal {

struct Member;

struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  bool integral = false;     // a number that fits a signed 64-bit integer
  std::int64_t integer = 0;
  std::string text;          // a string, or the literal of a number
  std::vector<Member> members;  // not std::pair: clang rejects a pair of the incomplete Value
  std::vector<Value> elements;
};

// A member of an object, in document order.
struct Member {
  std::string key;
  Value value;
};

// "null", "bool", "number", "string", "array" or "object".
const char* KindName(Value::Kind kind);

// Which members of the top-level object to keep, by key.
using KeepMember = std::function<bool(const std::string& key)>;

// The tree of well-formed JSON text; otherwise an error starting with
// "invalid JSON". With `keep`, a member of the top-level object whose key it
// refuses is checked as JSON but not stored, so that text full of unknown
// members costs no memory beyond its own.
base::Result<Value> ParseJsonTree(std::string_view text, const KeepMember& keep = {});

}  // namespace velmora::codec::json_internal

#endif  // VELMORA_CODEC_JSON_RECORD_TREE_H_
