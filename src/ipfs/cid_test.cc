/*
 * Tests CIDs against fixed text forms, round trips through text and bytes, the version-0 form,
 * prefix reads that stop after the digest, the error text for each kind of malformed input, and
 * the empty CID.
 */
#include "ipfs/cid.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::ipfs {
namespace {

const std::string kEmptyDir("\x0a\x02\x08\x01", 4);

TEST(CidTest, SumGivesTheKnownTextForms) {
  const struct {
    std::uint64_t codec;
    std::string data;
    const char* text;
  } cases[] = {
      {kCodecDagPb, kEmptyDir, "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354"},
      {kCodecRaw, "", "bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku"},
  };
  for (const auto& c : cases) {
    const Cid cid = Cid::Sum(c.codec, c.data);
    EXPECT_EQ(cid.String(), c.text);
    EXPECT_EQ(cid.bytes().size(), 36u);
    EXPECT_EQ(cid.version(), 1);
    EXPECT_EQ(cid.codec(), c.codec);
    EXPECT_EQ(cid.hash_code(), kHashSha256);
    EXPECT_EQ(cid.digest().size(), 32u);
    auto parsed = Cid::FromString(c.text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, cid);
    EXPECT_EQ(parsed->codec(), c.codec);
    auto from_bytes = Cid::FromBytes(cid.bytes());
    ASSERT_TRUE(from_bytes.ok());
    EXPECT_EQ(*from_bytes, cid);
    EXPECT_EQ(from_bytes->digest(), cid.digest());
  }
}

TEST(CidTest, ReadsVersionZero) {
  // The version-0 CID of the same node shares its digest with the version-1 Sum, though its bytes
  // and text differ.
  const Cid v1 = Cid::Sum(kCodecDagPb, kEmptyDir);
  auto v0 = Cid::FromString("QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn");
  ASSERT_TRUE(v0.ok());
  EXPECT_EQ(v0->version(), 0);
  EXPECT_EQ(v0->codec(), kCodecDagPb);
  EXPECT_EQ(v0->bytes().size(), 34u);
  EXPECT_EQ(v0->digest(), v1.digest());
  EXPECT_EQ(v0->String(), "QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn");

  std::size_t consumed = 0;
  // Bytes after the CID are left unread: consumed stops at the 34 bytes of the version-0 form.
  auto prefix = Cid::ReadPrefix(v0->bytes() + "block bytes", &consumed);
  ASSERT_TRUE(prefix.ok());
  EXPECT_EQ(consumed, 34u);
  EXPECT_EQ(*prefix, *v0);
}

TEST(CidTest, ReadPrefixStopsAfterTheDigest) {
  const Cid cid = Cid::Sum(kCodecRaw, "x");
  std::size_t consumed = 0;
  auto r = Cid::ReadPrefix(cid.bytes() + "rest", &consumed);
  ASSERT_TRUE(r.ok());
  // A raw CID is 36 bytes: one byte each for version, codec, hash code and length, then the
  // 32-byte digest.
  EXPECT_EQ(consumed, 36u);
  EXPECT_EQ(*r, cid);
}

TEST(CidTest, RejectsMalformedInput) {
  const std::string good = Cid::Sum(kCodecRaw, "x").bytes();
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {std::string("\x02\x55\x12\x20", 4) + good.substr(4), "invalid cid version number"},
      {std::string("\x00\x55", 2), "invalid cid version number"},
      {good.substr(0, 20), "cid truncated"},
      {good.substr(0, 3), "cid truncated"},
      {std::string("\x12\x20\x01", 3), "cid truncated"},
      {good + "x", "cid has trailing bytes"},
      {"", "varint truncated"},
  };
  // Each case fails at a different step: version 2, version 0 written as a varint, a digest cut
  // short, a header cut short, a version-0 header without its digest, one extra byte, and empty
  // input whose message comes from the varint reader.
  for (const auto& c : cases) {
    auto r = Cid::FromBytes(c.bytes);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
  // "" and "x" lack the "b" prefix, "bafy!" is not base32, "Qm" is too short to be read as base58,
  // and the last is a valid text with its "b" dropped.
  for (const char* text : {"", "x", "bafy!", "Qm", "afybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354"}) {
    EXPECT_FALSE(Cid::FromString(text).ok()) << text;
  }
}

TEST(CidTest, EmptyCidHasNoText) {
  Cid cid;
  EXPECT_TRUE(cid.empty());
  EXPECT_EQ(cid.String(), "");
  // Hashing empty data still gives a full CID; only the default-constructed one is empty.
  EXPECT_FALSE(Cid::Sum(kCodecRaw, "").empty());
}

}  // namespace
}  // namespace velmora::ipfs
