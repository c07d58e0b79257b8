#include "codec/json_record_tree.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_record_utf8.h"

namespace velmora::codec::json_internal {
namespace {

constexpr std::size_t kMaxDepth = 10000;

// The names the parser puts after "; expected ": a fixed set, so that a
// tail made of one of them quotes nothing of the input.
constexpr const char* kTokenNames[] = {"true literal", "false literal", "null literal", "string literal",
                                       "number literal", "'['", "'{'", "']'", "'}'", "':'", "','",
                                       "end of input", "'[', '{', or a literal", "unknown token"};

// "parse error at line 1, column 3: ...; last read: '<input>'" becomes
// "invalid JSON at line 1, column 3: ..." without the quoted input; an
// "; expected <name>" after the quote is kept. The input may itself hold
// "'; expected ", so the tail is recognised only as a known name at the end.
std::string SyntaxMessage(const std::string& what) {
  std::string msg = what;
  if (msg.rfind("[json.exception.", 0) == 0) {
    std::size_t close = msg.find("] ");
    if (close != std::string::npos) msg.erase(0, close + 2);
  }
  if (msg.rfind("parse error", 0) == 0) msg.replace(0, 11, "invalid JSON");
  std::size_t last_read = msg.find("; last read: '");
  if (last_read != std::string::npos) {
    std::string tail;
    for (const char* name : kTokenNames) {
      std::string expected = std::string("'; expected ") + name;
      if (msg.size() >= last_read + expected.size() &&
          msg.compare(msg.size() - expected.size(), expected.size(), expected) == 0) {
        tail = expected.substr(1);
        break;
      }
    }
    msg.erase(last_read);
    msg += tail;
  }
  return msg;
}

// Builds a Value tree from the parser's events, passing over the members
// of the top-level object that `keep` refuses.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  explicit TreeBuilder(const KeepMember& keep) : keep_(keep) {}

  Value& root() { return root_; }
  const std::string& error() const { return error_; }

  bool null() { return Add(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::kBool;
    v.boolean = b;
    return Add(std::move(v));
  }
  bool number_integer(json::number_integer_t n) {
    Value v;
    v.kind = Value::Kind::kNumber;
    v.integral = true;
    v.integer = n;
    v.text = std::to_string(n);
    return Add(std::move(v));
  }
  bool number_unsigned(json::number_unsigned_t n) {
    Value v;
    v.kind = Value::Kind::kNumber;
    v.integral = n <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max());
    v.integer = v.integral ? static_cast<std::int64_t>(n) : 0;
    v.text = std::to_string(n);
    return Add(std::move(v));
  }
  bool number_float(json::number_float_t, const json::string_t& literal) {
    Value v;
    v.kind = Value::Kind::kNumber;
    v.text = literal;
    return Add(std::move(v));
  }
  bool string(json::string_t& s) {
    Value v;
    v.kind = Value::Kind::kString;
    v.text = std::move(s);
    return Add(std::move(v));
  }
  bool binary(json::binary_t&) { return Add(Value{}); }  // never produced for JSON text
  bool start_object(std::size_t) { return Open(Value::Kind::kObject); }
  bool key(json::string_t& k) {
    if (skipped_open_ > 0) return true;  // a key inside a member passed over
    skipping_ = keep_ && open_.size() == 1 && open_[0]->kind == Value::Kind::kObject && !keep_(k);
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value::Kind::kArray); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = SyntaxMessage(ex.what());
    return false;
  }

 private:
  // Places `v` in the open container (or as the root); returns where it went.
  Value* Place(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* top = open_.back();
    if (top->kind == Value::Kind::kArray) {
      top->elements.push_back(std::move(v));
      return &top->elements.back();
    }
    top->members.push_back(Member{std::move(key_), std::move(v)});
    return &top->members.back().value;
  }
  bool Add(Value v) {
    if (skipping_) {
      skipping_ = skipped_open_ > 0;
    } else {
      Place(std::move(v));
    }
    return true;
  }
  bool Open(Value::Kind kind) {
    if (open_.size() + skipped_open_ >= kMaxDepth) {
      error_ = "invalid JSON: exceeded max depth";
      return false;
    }
    if (skipping_) {
      ++skipped_open_;
      return true;
    }
    Value v;
    v.kind = kind;
    open_.push_back(Place(std::move(v)));
    return true;
  }
  bool Close() {
    if (skipping_) {
      skipping_ = --skipped_open_ > 0;
    } else {
      open_.pop_back();
    }
    return true;
  }

  const KeepMember& keep_;
  Value root_;
  std::vector<Value*> open_;  // the containers not yet closed, outermost first
  std::string key_;
  std::string error_;
  bool skipping_ = false;          // within a member that is not kept
  std::size_t skipped_open_ = 0;   // its containers not yet closed
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `text[at]`, or -1.
int EscapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int d = HexDigit(text[k]);
    if (d < 0) return -1;
    unit = unit << 4 | d;
  }
  return unit;
}

// Go reads an escaped surrogate that is not half of a pair as U+FFFD; the
// parser would reject it, so such escapes become "\ufffd" first.
std::string ReplaceLoneSurrogateEscapes(std::string text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const int unit = EscapedUnit(text, i);
      if (unit >= 0xd800 && unit <= 0xdfff) {
        const int next = EscapedUnit(text, i + 6);
        if (unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
          i += 11;  // a pair: kept as it is
          continue;
        }
        text.replace(i + 2, 4, "fffd");
      }
      ++i;  // the escaped character (or the "u" of a \u escape)
    }
  }
  return text;
}

}  // namespace

const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return "bool";
    case Value::Kind::kNumber: return "number";
    case Value::Kind::kString: return "string";
    case Value::Kind::kArray: return "array";
    case Value::Kind::kObject: return "object";
  }
  return "value";
}

base::Result<Value> ParseJsonTree(std::string_view text, const KeepMember& keep) {
  // The parser would skip a byte order mark; it is not part of JSON text.
  if (text.substr(0, 3) == "\xef\xbb\xbf") {
    return base::Error("invalid JSON at line 1, column 1: unexpected byte order mark");
  }
  const std::string clean = ReplaceLoneSurrogateEscapes(ReplaceInvalidUtf8(text));
  TreeBuilder builder(keep);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(clean.begin(), clean.end(), &builder);
  } catch (const nlohmann::json::exception& ex) {
    return base::Error(SyntaxMessage(ex.what()));
  }
  if (!ok) {
    return base::Error(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return std::move(builder.root());
}

}  // namespace velmora::codec::json_internal
