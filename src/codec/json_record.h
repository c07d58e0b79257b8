// The JSON record layer: flat records of strings, booleans, 64-bit integers
// and nested records, written and read with fixed rules.
//
// A record is described by JsonFields: its keys in order, each with a
// pointer to the member that holds its value. The pointers are borrowed:
// the record must outlive the JsonFields built over it.
//
// Writing: keys in field order, every field written; strings escaped as
// Go's encoding/json does ("<", ">", "&" as \u003c \u003e \u0026, U+2028 and
// U+2029 as \u2028 \u2029, control characters as \n \r \t or \u00XX, each
// invalid UTF-8 byte as \ufffd).
//
// Reading: keys matched to fields without regard to letter case (an exact
// match wins); unknown keys ignored; an absent key or a null leaves its
// field unchanged. Text that is not well-formed JSON fills nothing and
// fails; a value of the wrong type fails the read, and the other fields are
// filled all the same (the first such failure is returned). Error texts are
// short and never quote the input.
#ifndef VELMORA_CODEC_JSON_RECORD_H_
#define VELMORA_CODEC_JSON_RECORD_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace velmora::codec {

struct JsonField;
using JsonFields = std::vector<JsonField>;

struct JsonField {
  std::string key;
  std::variant<std::string*, bool*, std::int64_t*, JsonFields> target;
};

// {"a":"x","b":true}: no spaces, no line breaks.
std::string WriteJsonCompact(const JsonFields& fields);

// "{", one field per line indented by two spaces per level as
// "\"key\": value", "," after all but the last, "}" alone on the last line,
// no final line break.
std::string WriteJsonIndented(const JsonFields& fields);

// Reads a JSON object into the fields. A top-level null changes nothing; any
// other value that is not an object fails as a wrong type.
base::Status ReadJsonRecord(std::string_view text, const JsonFields& fields);

// Reads a JSON array of objects. `clear` is called when the array (or a
// top-level null) replaces the list; `append` adds one fresh record and
// returns its fields, which are filled before the next call. A top-level
// value that is neither an array nor null leaves the list alone and fails;
// an element that is not an object (or null) stays empty and fails the read.
base::Status ReadJsonArray(std::string_view text, const std::function<void()>& clear,
                           const std::function<JsonFields()>& append);

// ReadJsonArray into a vector of records whose fields `fields_of` describes.
template <typename Record, typename FieldsOf>
base::Status ReadJsonRecords(std::string_view text, std::vector<Record>* records,
                             FieldsOf fields_of) {
  return ReadJsonArray(
      text, [records] { records->clear(); },
      [records, &fields_of] {
        records->emplace_back();
        return fields_of(records->back());
      });
}

}  // namespace velmora::codec

#endif  // VELMORA_CODEC_JSON_RECORD_H_
