// Writing records as JSON with the escapes of Go's encoding/json.
#include <string>

#include "codec/json_record.h"
#include "codec/json_record_utf8.h"

namespace velmora::codec {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendString(std::string_view text, std::string* out) {
  *out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
        case '\\':
          *out += '\\';
          *out += static_cast<char>(b);
          break;
        case '\n':
          *out += "\\n";
          break;
        case '\r':
          *out += "\\r";
          break;
        case '\t':
          *out += "\\t";
          break;
        default:
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            *out += "\\u00";
            *out += kHex[b >> 4];
            *out += kHex[b & 0xf];
          } else {
            *out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    // Valid multi-byte characters are copied unchanged, except U+2028 and U+2029, which are
    // written as escapes as Go's encoder does.
    json_internal::Rune r = json_internal::DecodeRune(text, i);
    if (!r.valid) {
      *out += "\\ufffd";
    } else if (r.value == 0x2028) {
      *out += "\\u2028";
    } else if (r.value == 0x2029) {
      *out += "\\u2029";
    } else {
      out->append(text.substr(i, r.size));
    }
    i += r.size;
  }
  *out += '"';
}

// `indent` < 0 writes the compact form; otherwise `depth` is the nesting
// level of this object.
void AppendObject(const JsonFields& fields, int indent, int depth, std::string* out);

void AppendValue(const JsonField& field, int indent, int depth, std::string* out) {
  struct Visitor {
    int indent;
    int depth;
    std::string* out;
    void operator()(const std::string* s) const { AppendString(*s, out); }
    void operator()(const bool* b) const { *out += *b ? "true" : "false"; }
    void operator()(const std::int64_t* n) const { *out += std::to_string(*n); }
    // A nested object is written one level deeper, so its members are indented by indent * (depth
    // + 2) spaces and its closing brace by indent * (depth + 1).
    void operator()(const JsonFields& nested) const { AppendObject(nested, indent, depth + 1, out); }
  };
  std::visit(Visitor{indent, depth, out}, field.target);
}

void AppendObject(const JsonFields& fields, int indent, int depth, std::string* out) {
  // An empty object is written as {} in both forms, with no newline inside.
  if (fields.empty()) {
    *out += "{}";
    return;
  }
  const bool pretty = indent >= 0;
  *out += '{';
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) *out += ',';
    if (pretty) {
      *out += '\n';
      // Each member line is indented one level past the object's own depth; with indent 2 at depth
      // 0 that is two spaces, and the closing brace goes back to indent * depth, here zero.
      out->append(static_cast<std::size_t>(indent * (depth + 1)), ' ');
    }
    AppendString(fields[k].key, out);
    *out += pretty ? ": " : ":";
    AppendValue(fields[k], indent, depth, out);
  }
  if (pretty) {
    *out += '\n';
    out->append(static_cast<std::size_t>(indent * depth), ' ');
  }
  *out += '}';
}

}  // namespace

// Indent -1 selects the compact form: no newlines, and ':' with no blank after it.
std::string WriteJsonCompact(const JsonFields& fields) {
  std::string out;
  AppendObject(fields, -1, 0, &out);
  return out;
}

// Two spaces per level, starting at depth 0, with ": " between key and value.
std::string WriteJsonIndented(const JsonFields& fields) {
  std::string out;
  AppendObject(fields, 2, 0, &out);
  return out;
}

}  // namespace velmora::codec
