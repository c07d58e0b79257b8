/*
 * Builds, parses and prints CIDs, each kept as its full byte form plus the decoded version, codec,
 * hash code and digest offset. Sum makes a sha2-256 CIDv1. ReadPrefix parses either byte form at
 * the front of a buffer, FromBytes requires it to cover the whole buffer, and FromString picks
 * base58 or base32 by the text's shape before calling FromBytes.
 */
#include "ipfs/cid.h"

#include "codec/base32.h"
#include "codec/base58.h"
#include "codec/sha256.h"
#include "codec/varint.h"

namespace velmora::ipfs {
namespace {

constexpr std::size_t kVersion0Length = 34;

}  // namespace

Cid Cid::Sum(std::uint64_t codec, std::string_view data) {
  const codec::Sha256Digest digest = codec::Sha256(data);
  Cid cid;
  // The reserve is only a hint, since a codec of 0x80 or more takes several varint bytes. For
  // kCodecRaw the CID is 1 + 1 + 1 + 1 + 32 = 36 bytes, with the digest at offset 4.
  cid.bytes_.reserve(4 + codec::kSha256Size);
  cid.bytes_.push_back(1);
  codec::AppendUvarint(&cid.bytes_, codec);
  cid.bytes_.push_back(static_cast<char>(kHashSha256));
  cid.bytes_.push_back(static_cast<char>(codec::kSha256Size));
  cid.digest_offset_ = cid.bytes_.size();
  cid.bytes_.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  cid.version_ = 1;
  cid.codec_ = codec;
  cid.hash_code_ = kHashSha256;
  return cid;
}

base::Result<Cid> Cid::ReadPrefix(std::string_view bytes, std::size_t* consumed) {
  Cid cid;
  // The version-0 form has no version or codec bytes and starts straight with the multihash
  // header, so its codec is taken as dag-pb and its digest begins at 2.
  if (bytes.size() >= 2 && bytes[0] == '\x12' && bytes[1] == '\x20') {
    if (bytes.size() < kVersion0Length) return base::Error("cid truncated");
    cid.bytes_.assign(bytes.substr(0, kVersion0Length));
    cid.version_ = 0;
    cid.codec_ = kCodecDagPb;
    cid.hash_code_ = kHashSha256;
    cid.digest_offset_ = 2;
    *consumed = kVersion0Length;
    return cid;
  }
  std::size_t pos = 0;
  std::uint64_t fields[4];  // version, codec, hash code, digest length
  for (int i = 0; i < 4; ++i) {
    std::size_t used = 0;
    auto v = codec::ReadUvarint(bytes.substr(pos), &used);
    // An error in the first varint keeps the varint reader's message, so empty input gives "varint
    // truncated"; an error in any later varint reports truncation.
    if (!v.ok()) return base::Error(i == 0 ? v.error().message() : "cid truncated");
    if (i == 0 && *v != 1) return base::Error("invalid cid version number");
    fields[i] = *v;
    pos += used;
  }
  // The digest length is compared against the bytes left after the header rather than added to
  // pos.
  if (fields[3] > bytes.size() - pos) return base::Error("cid truncated");
  cid.version_ = 1;
  cid.codec_ = fields[1];
  cid.hash_code_ = fields[2];
  cid.digest_offset_ = pos;
  pos += static_cast<std::size_t>(fields[3]);
  cid.bytes_.assign(bytes.substr(0, pos));
  *consumed = pos;
  return cid;
}

base::Result<Cid> Cid::FromBytes(std::string_view bytes) {
  std::size_t consumed = 0;
  auto cid = ReadPrefix(bytes, &consumed);
  if (!cid.ok()) return cid;
  if (consumed != bytes.size()) return base::Error("cid has trailing bytes");
  return cid;
}

base::Result<Cid> Cid::FromString(std::string_view text) {
  // Only text of 46 characters beginning "Qm" is read as base58; anything else must be "b" plus
  // base32.
  if (text.size() == 46 && text.substr(0, 2) == "Qm") {
    auto bytes = codec::Base58Decode(text);
    if (!bytes.ok()) return bytes.error();
    if (bytes->size() != kVersion0Length) return base::Error("invalid cid text");
    return FromBytes(*bytes);
  }
  if (text.empty() || text[0] != 'b') return base::Error("invalid cid text");
  auto bytes = codec::Base32Decode(text.substr(1));
  if (!bytes.ok()) return bytes.error();
  auto cid = FromBytes(*bytes);
  // Base32 text that decodes to version-0 bytes is refused, since that form is written only in
  // base58.
  if (cid.ok() && cid->version() != 1) return base::Error("invalid cid text");
  return cid;
}

std::string_view Cid::digest() const {
  return std::string_view(bytes_).substr(digest_offset_);
}

std::string Cid::String() const {
  if (bytes_.empty()) return "";
  if (version_ == 0) return codec::Base58Encode(bytes_);
  return "b" + codec::Base32Encode(bytes_);
}

}  // namespace velmora::ipfs
