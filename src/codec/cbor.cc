/*
 * Reads and writes a subset of CBOR: definite-length integers, byte and text strings, arrays, maps
 * with unique text keys, one tag, and the simple values false, true and null. Decoder::Item walks
 * the input with a single cursor and reads each head's argument big-endian. It recurses into
 * nested items with a depth count. Decode runs it once and requires the input to be used up.
 * AppendHead writes heads in their shortest form.
 */
#include "codec/cbor.h"

#include <cstddef>
#include <utility>

namespace velmora::codec::cbor {
namespace {

constexpr std::uint8_t kAdditionalOneByte = 24;
constexpr std::uint8_t kIndefinite = 31;
constexpr std::uint64_t kSimpleFalse = 20;
constexpr std::uint64_t kSimpleTrue = 21;
constexpr std::uint64_t kSimpleNull = 22;

base::Error Fail(const std::string& what) { return base::Error("cbor: " + what); }

class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}

  base::Result<Value> Item(int depth) {
    // Depth is checked before anything is read, so kMaxDepth bounds recursion, whatever the input
    // claims.
    if (depth > kMaxDepth) return Fail("nesting deeper than " + std::to_string(kMaxDepth));
    if (pos_ >= in_.size()) return Fail("unexpected end of input");
    const auto initial = static_cast<std::uint8_t>(in_[pos_++]);
    const auto major = static_cast<Major>(initial >> 5);
    const std::uint8_t additional = initial & 0x1f;
    // Indefinite lengths and the reserved values 28 to 30 are refused; values 24 to 27 mean the
    // argument follows in 1, 2, 4 or 8 bytes.
    if (additional == kIndefinite) return Fail("indefinite length not supported");
    if (additional > 27) return Fail("reserved additional information " + std::to_string(additional));
    std::uint64_t arg = additional;
    if (additional >= kAdditionalOneByte) {
      // For additional 26, the width is 1 << 2 = 4 bytes.
      const std::size_t width = std::size_t{1} << (additional - kAdditionalOneByte);
      if (remaining() < width) return Fail("unexpected end of input");
      arg = 0;
      for (std::size_t i = 0; i < width; ++i) arg = (arg << 8) | static_cast<std::uint8_t>(in_[pos_++]);
    }
    Value v;
    switch (major) {
      case Major::kUnsigned:
        v.kind = Value::Kind::kUnsigned;
        v.number = arg;
        return v;
      case Major::kNegative:
        v.kind = Value::Kind::kNegative;
        // The raw argument is kept; CBOR defines the value as -1 minus it.
        v.number = arg;
        return v;
      case Major::kBytes:
      case Major::kText: {
        // Checked before the cast, so a 64-bit length can neither run past the input nor be
        // truncated.
        if (arg > remaining()) return Fail("unexpected end of input");
        v.kind = major == Major::kBytes ? Value::Kind::kBytes : Value::Kind::kText;
        v.bytes.assign(in_.substr(pos_, static_cast<std::size_t>(arg)));
        pos_ += static_cast<std::size_t>(arg);
        return v;
      }
      case Major::kArray: {
        // Every item takes at least one byte.
        if (arg > remaining()) return Fail("unexpected end of input");
        v.kind = Value::Kind::kArray;
        for (std::uint64_t i = 0; i < arg; ++i) {
          auto item = Item(depth + 1);
          if (!item) return item.error();
          v.items.push_back(std::move(item).value());
        }
        return v;
      }
      case Major::kMap: {
        // Every entry takes at least two bytes.
        if (arg > remaining() / 2) return Fail("unexpected end of input");
        v.kind = Value::Kind::kMap;
        for (std::uint64_t i = 0; i < arg; ++i) {
          auto key = Item(depth + 1);
          if (!key) return key.error();
          if (key->kind != Value::Kind::kText) return Fail("map key is not a text string");
          // A linear scan over the keys read so far rejects a repeat before its value is read.
          for (const MapEntry& seen : v.entries) {
            if (seen.key == key->bytes) return Fail("duplicate map key \"" + seen.key + "\"");
          }
          auto value = Item(depth + 1);
          if (!value) return value.error();
          v.entries.push_back(MapEntry{std::move(key->bytes), std::move(value).value()});
        }
        return v;
      }
      case Major::kTag: {
        // Only kTagCid is accepted; its one enclosed item is kept as the sole entry of items.
        if (arg != kTagCid) return Fail("unsupported tag " + std::to_string(arg));
        auto item = Item(depth + 1);
        if (!item) return item.error();
        v.kind = Value::Kind::kTag;
        v.number = arg;
        v.items.push_back(std::move(item).value());
        return v;
      }
      case Major::kSimple:
        if (arg == kSimpleFalse || arg == kSimpleTrue) {
          v.kind = Value::Kind::kBool;
          v.number = arg == kSimpleTrue ? 1 : 0;
          return v;
        }
        // Null returns the Value as default-constructed, with no kind set here.
        if (arg == kSimpleNull) return v;
        return Fail("unsupported simple value or float");
    }
    return Fail("unknown major type");
  }

  std::size_t remaining() const { return in_.size() - pos_; }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

}  // namespace

// Arguments below 24 fit in the initial byte; larger ones use the smallest of 1, 2, 4 or 8
// following bytes, written big-endian. For 500, 500 >> 8 is non-zero, so the width becomes 2 and
// additional becomes 25; an unsigned head is then 0x19 0x01 0xf4.
void AppendHead(std::string* out, Major major, std::uint64_t argument) {
  const auto type = static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
  if (argument < kAdditionalOneByte) {
    out->push_back(static_cast<char>(type | argument));
    return;
  }
  int width = 1;
  std::uint8_t additional = kAdditionalOneByte;
  while (width < 8 && argument >> (8 * width) != 0) {
    width *= 2;
    ++additional;
  }
  out->push_back(static_cast<char>(type | additional));
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
    out->push_back(static_cast<char>((argument >> shift) & 0xff));
  }
}

void AppendUnsigned(std::string* out, std::uint64_t value) { AppendHead(out, Major::kUnsigned, value); }

void AppendBytes(std::string* out, std::string_view bytes) {
  AppendHead(out, Major::kBytes, bytes.size());
  out->append(bytes);
}

void AppendText(std::string* out, std::string_view text) {
  AppendHead(out, Major::kText, text.size());
  out->append(text);
}

base::Result<Value> Decode(std::string_view bytes) {
  Decoder decoder(bytes);
  auto value = decoder.Item(0);
  if (!value) return value.error();
  // A valid item followed by more bytes is an error, so the input must hold exactly one top-level
  // item.
  if (decoder.remaining() != 0) return Fail("trailing bytes after the item");
  return value;
}

}  // namespace velmora::codec::cbor
