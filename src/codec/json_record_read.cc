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

void ApplyObject(const Value& v, const JsonFields& fields, const std::string& where,
                 Failures* failures);

void ApplyField(const Value& v, const JsonField& field, const std::string& path,
                Failures* failures) {
  if (v.kind == Value::Kind::kNull) return;
  const auto mismatch = [&](const char* type, const std::string& shown) {
    failures->Add("cannot unmarshal " + shown + " into field " + path + " of type " + type);
  };
  struct Visitor {
    const Value& v;
    const std::string& path;
    Failures* failures;
    const decltype(mismatch)& fail;
    void operator()(std::string* s) const {
      if (v.kind == Value::Kind::kString) *s = v.text; else fail("string", KindName(v.kind));
    }
    void operator()(bool* b) const {
      if (v.kind == Value::Kind::kBool) *b = v.boolean; else fail("bool", KindName(v.kind));
    }
    void operator()(std::int64_t* n) const {
      if (v.kind == Value::Kind::kNumber && v.integral) {
        *n = v.integer;
      } else if (v.kind == Value::Kind::kNumber) {
        fail("int64", "number " + Limited(v.text));
      } else {
        fail("int64", KindName(v.kind));
      }
    }
    void operator()(const JsonFields& nested) const {
      ApplyObject(v, nested, "field " + path, failures);
    }
  };
  std::visit(Visitor{v, path, failures, mismatch}, field.target);
}

void ApplyObject(const Value& v, const JsonFields& fields, const std::string& where,
                 Failures* failures) {
  if (v.kind == Value::Kind::kNull) return;
  if (v.kind != Value::Kind::kObject) {
    failures->Add(std::string("cannot unmarshal ") + KindName(v.kind) + " into " + where +
                  " of type object");
    return;
  }
  const std::string prefix = where.rfind("field ", 0) == 0 ? where.substr(6) + "." : "";
  for (const auto& [key, member] : v.members) {
    const JsonField* field = FindField(fields, key);
    if (field != nullptr) ApplyField(member, *field, prefix + field->key, failures);
  }
}

}  // namespace

base::Status ReadJsonRecord(std::string_view text, const JsonFields& fields) {
  base::Result<Value> parsed = json_internal::ParseJsonTree(text);
  if (!parsed.ok()) return parsed.error();
  Failures failures;
  ApplyObject(*parsed, fields, "record", &failures);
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
    ApplyObject(v.elements[i], fields, "element " + std::to_string(i), &failures);
  }
  return failures.status();
}

}  // namespace velmora::codec
