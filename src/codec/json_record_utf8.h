// UTF-8 decoding with the rules of Go's utf8.DecodeRune, shared by the JSON
// writer and reader: an invalid byte (bad lead or continuation, overlong
// form, surrogate, beyond U+10FFFF, truncated sequence) counts as one
// replacement character of one byte.
#ifndef VELMORA_CODEC_JSON_RECORD_UTF8_H_
#define VELMORA_CODEC_JSON_RECORD_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::codec::json_internal {

struct Rune {
  char32_t value;    // U+FFFD for an invalid byte
  std::size_t size;  // bytes taken, 1 for an invalid byte
  bool valid;
};

// The character that starts at `text[at]` (at < text.size()).
Rune DecodeRune(std::string_view text, std::size_t at);

// `text` with each invalid byte replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

}  // namespace velmora::codec::json_internal

#endif  // VELMORA_CODEC_JSON_RECORD_UTF8_H_
