// Reading records from JSON. The text is parsed whole first (so a syntax
// error fills nothing); the tree is then applied to the fields member by
// member, in document order, as Go's encoding/json does.
#include <cstdint>
#include <string>

#include "codec/json_record.h"
#include "codec/json_record_tree.h"
#include "codec/json_record_utf8.h"

namespace velmora::codec {
namespace {

using json_internal::KindName;
using json_internal::Value;

constexpr std::size_t kMaxLiteralShown = 32;

// Key folding as Go's encoding/json does it: ASCII letters to upper case, and
// the few other characters whose upper case of the lower case is ASCII.
std::string FoldKey(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    const unsigned char b = static_cast<unsigned char>(key[i]);
    if (b < 0x80) {
      out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
      ++i;
      continue;
    }
    json_internal::Rune r = json_internal::DecodeRune(key, i);
    switch (r.value) {
      case 0x130:  // capital I with dot
      case 0x131:  // dotless i
        out += 'I';
        break;
      case 0x17f:  // long s
        out += 'S';
        break;
      case 0x212a:  // Kelvin sign
        out += 'K';
        break;
      default:
        out.append(key.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

const JsonField* FindField(const JsonFields& fields, const std::string& key) {
  for (const JsonField& f : fields) {
    if (f.key == key) return &f;
  }
  const std::string folded = FoldKey(key);
  for (const JsonField& f : fields) {
    if (FoldKey(f.key) == folded) return &f;
  }
  return nullptr;
}

std::string Limited(const std::string& literal) {
  if (literal.size() <= kMaxLiteralShown) return literal;
  return literal.substr(0, kMaxLiteralShown) + "...";
}

// Keeps the first failure of a read that goes on after it.
class Failures {
 public:
  void Add(std::string message) {
    if (first_.empty()) first_ = std::move(message);
  }
  base::Status status() const {
    return first_.empty() ? base::OkStatus() : base::Status(base::Error(first_));
  }

 private:
  std::string first_;
};

// Applies an object to `fields`. `where` names the target in messages
// ("record", "field cloudflare"); `prefix` is put before the keys of its
// members in messages ("", "cloudflare.").
void ApplyObject(const Value& v, const JsonFields& fields, const std::string& where,
                 const std::string& prefix, Failures* failures);

// Stores one member's value in its field; null leaves the field alone.
class FieldWriter {
 public:
  FieldWriter(const Value& v, const std::string& path, Failures* failures)
      : v_(v), path_(path), failures_(failures) {}

  void operator()(std::string* s) const {
    if (v_.kind == Value::Kind::kString) {
      *s = v_.text;
    } else {
      Fail("string", KindName(v_.kind));
    }
  }
  void operator()(bool* b) const {
    if (v_.kind == Value::Kind::kBool) {
      *b = v_.boolean;
    } else {
      Fail("bool", KindName(v_.kind));
    }
  }
  void operator()(std::int64_t* n) const {
    if (v_.kind == Value::Kind::kNumber && v_.integral) {
      *n = v_.integer;
    } else if (v_.kind == Value::Kind::kNumber) {
      Fail("int64", "number " + Limited(v_.text));
    } else {
      Fail("int64", KindName(v_.kind));
    }
  }
  void operator()(const JsonFields& nested) const {
    ApplyObject(v_, nested, "field " + path_, path_ + ".", failures_);
  }

 private:
  void Fail(const char* type, const std::string& found) const {
    failures_->Add("cannot unmarshal " + found + " into field " + path_ + " of type " + type);
  }

  const Value& v_;
  const std::string& path_;
  Failures* failures_;
};

void ApplyObject(const Value& v, const JsonFields& fields, const std::string& where,
                 const std::string& prefix, Failures* failures) {
  if (v.kind == Value::Kind::kNull) return;
  if (v.kind != Value::Kind::kObject) {
    failures->Add(std::string("cannot unmarshal ") + KindName(v.kind) + " into " + where +
                  " of type object");
    return;
  }
  for (const auto& [key, member] : v.members) {
    const JsonField* field = FindField(fields, key);
    if (field == nullptr || member.kind == Value::Kind::kNull) continue;
    const std::string path = prefix + field->key;
    std::visit(FieldWriter(member, path, failures), field->target);
  }
}

}  // namespace

base::Status ReadJsonRecord(std::string_view text, const JsonFields& fields) {
  base::Result<Value> parsed =
      json_internal::ParseJsonTree(text, [&fields](const std::string& key) { return FindField(fields, key) != nullptr; });
  if (!parsed.ok()) return parsed.error();
  Failures failures;
  ApplyObject(*parsed, fields, "record", "", &failures);
  return failures.status();
}

base::Status ReadJsonArray(std::string_view text, const std::function<void()>& clear,
                           const std::function<JsonFields()>& append) {
  base::Result<Value> parsed = json_internal::ParseJsonTree(text);
  if (!parsed.ok()) return parsed.error();
  const Value& v = *parsed;
  if (v.kind == Value::Kind::kNull) {
    clear();
    return base::OkStatus();
  }
  if (v.kind != Value::Kind::kArray) {
    return base::Error(std::string("cannot unmarshal ") + KindName(v.kind) +
                       " into list of type array");
  }
  clear();
  Failures failures;
  for (std::size_t i = 0; i < v.elements.size(); ++i) {
    JsonFields fields = append();
    ApplyObject(v.elements[i], fields, "element " + std::to_string(i), "", &failures);
  }
  return failures.status();
}

}  // namespace velmora::codec
