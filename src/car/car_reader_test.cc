/*
 * Tests ReadCar on streams from CarStream over a two-block fixture DAG and on hand-built sections.
 * The helpers build CARv1 pieces byte by byte, so each table case breaks exactly one rule, and
 * each error message is checked in full. Two sweeps cut the valid stream at every length and flip
 * bits in every byte. They check that the reader either fails or returns only blocks whose bytes
 * hash to their CIDs.
 */
#include "car/car_reader.h"

#include <string>
#include <vector>

#include "car/car_format.h"
#include "car/car_writer.h"
#include "car/dag_fixture_test.h"
#include "codec/cbor.h"
#include "codec/sha256.h"
#include "codec/varint.h"
#include "gtest/gtest.h"

namespace velmora::car {
namespace {

namespace cbor = codec::cbor;
using testing::DagFixture;
using testing::Unhex;

// A section is an unsigned varint giving the payload's length, then the payload; a 3-byte payload
// gets the one-byte prefix 0x03.
std::string Section(std::string_view payload) {
  std::string out;
  codec::AppendUvarint(&out, payload.size());
  out.append(payload);
  return out;
}

// A header section with the given roots and version; no version when
// `version` is negative.
std::string HeaderSection(const std::vector<ipfs::Cid>& roots, int version) {
  std::string map;
  // The map holds one key when the version is left out and two otherwise, so the head's count must
  // follow `version` or the CBOR is malformed.
  cbor::AppendHead(&map, cbor::Major::kMap, version < 0 ? 1 : 2);
  cbor::AppendText(&map, "roots");
  cbor::AppendHead(&map, cbor::Major::kArray, roots.size());
  for (const ipfs::Cid& root : roots) {
    cbor::AppendHead(&map, cbor::Major::kTag, cbor::kTagCid);
    // Each root is CBOR tag 42 over the CID bytes with a leading zero byte, the identity multibase
    // prefix that CID links carry in DAG-CBOR.
    cbor::AppendBytes(&map, std::string(1, '\0') + root.bytes());
  }
  if (version >= 0) {
    cbor::AppendText(&map, "version");
    cbor::AppendUnsigned(&map, static_cast<std::uint64_t>(version));
  }
  return Section(map);
}

std::string BlockSection(const std::string& cid_bytes, std::string_view data) {
  return Section(cid_bytes + std::string(data));
}

// A dag-pb root with one raw leaf, so a valid stream is the header and two block sections, root
// first.
class CarReaderTest : public ::testing::Test {
 protected:
  CarReaderTest() {
    leaf_ = dag_.Leaf("leaf", "hello");
    root_ = dag_.Node("root", {{"a.txt", leaf_}});
  }

  std::string Valid() const { return *CarStream(dag_.store, root_); }

  DagFixture dag_;
  ipfs::Cid leaf_;
  ipfs::Cid root_;
};

TEST_F(CarReaderTest, ReadsBackWhatTheWriterWrote) {
  const std::string bytes = Valid();
  auto car = ReadCar(bytes);
  ASSERT_TRUE(car.ok()) << car.error().message();
  EXPECT_EQ(car->root, root_);
  ASSERT_EQ(car->blocks.size(), 2u);
  EXPECT_EQ(car->blocks[0].cid, root_);
  EXPECT_EQ(car->blocks[0].data, *dag_.store.Get(root_));
  EXPECT_EQ(car->blocks[1].cid, leaf_);
  EXPECT_EQ(car->blocks[1].data, "hello");
}

TEST_F(CarReaderTest, AcceptsVersion0Cids) {
  const std::string node = *dag_.store.Get(root_);
  const codec::Sha256Digest digest = codec::Sha256(node);
  // A version-0 CID is a bare sha2-256 multihash: code 0x12, length 0x20 (32), then the digest,
  // with no version or codec prefix.
  const std::string v0 = "\x12\x20" + std::string(digest.begin(), digest.end());
  const std::string bytes = HeaderSection({root_}, 1) + BlockSection(v0, node);
  auto car = ReadCar(bytes);
  ASSERT_TRUE(car.ok()) << car.error().message();
  ASSERT_EQ(car->blocks.size(), 1u);
  EXPECT_EQ(car->blocks[0].cid.version(), 0);
  EXPECT_EQ(car->blocks[0].data, node);
}

TEST_F(CarReaderTest, RejectsMalformedInput) {
  const std::string valid = Valid();
  const std::string header = HeaderSection({root_}, 1);
  // Cases built as `header` plus sections assume the writer's header equals HeaderSection's byte
  // for byte.
  ASSERT_EQ(valid.substr(0, header.size()), header);
  const ipfs::Cid other = ipfs::Cid::Sum(ipfs::kCodecRaw, "other");
  const std::string v0_zero = "\x12\x20" + std::string(32, '\0');
  const ipfs::Cid v0_actual = *ipfs::Cid::FromBytes("\x12\x20" + [] {
    const codec::Sha256Digest d = codec::Sha256("x");
    return std::string(d.begin(), d.end());
  }());
  std::string bad_version_cid = leaf_.bytes();
  // Byte 0 of a CIDv1 is its version, and 2 is neither 0 nor 1.
  bad_version_cid[0] = '\x02';
  std::string big_header;
  // The zero filler keeps the input from ending early, so the length limit, not EOF, gives the
  // error.
  codec::AppendUvarint(&big_header, kMaxHeaderSize + 1);
  big_header += std::string(kMaxHeaderSize + 1, '\0');

  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // Errors come first found first, so each case keeps the earlier parts valid; "two roots" appends
  // the real block sections because the root count is checked only after all sections.
  const Case cases[] = {
      {"nothing", "", "EOF"},
      {"truncated header length", "\xbf", "unexpected EOF"},
      {"truncated header", valid.substr(0, 30), "unexpected EOF"},
      {"header too long", big_header, "invalid header: longer than 65536 bytes"},
      {"header not cbor", Section("\xf7"), "invalid header: cbor: unsupported simple value or float"},
      {"header not a map", Section("\x01"), "invalid header: header is not a map"},
      {"header unknown key", Section(Unhex("a1617801")), "invalid header: unknown header key \"x\""},
      {"roots not links", Section(Unhex("a265726f6f7473810167") + "version" + "\x01"),
       "invalid header: root is not a CID link"},
      {"bad version", HeaderSection({root_}, 2), "invalid car version: 2"},
      {"no version", HeaderSection({root_}, -1), "invalid car version: 0"},
      {"no roots", HeaderSection({}, 1), "empty car, no roots"},
      {"two roots", HeaderSection({root_, leaf_}, 1) + valid.substr(header.size()),
       "unexpected number of roots: 2"},
      {"truncated section", valid.substr(0, valid.size() - 1), "unexpected EOF"},
      {"truncated section length", header + "\x80", "unexpected EOF"},
      {"section longer than input", header + Unhex("8080808080800100"), "unexpected EOF"},
      {"bad cid version", header + BlockSection(bad_version_cid, "hello"), "invalid cid version number"},
      {"wrong hash", header + BlockSection(leaf_.bytes(), "other"),
       "mismatch in content integrity, name: " + leaf_.String() + ", data: " + other.String()},
      {"wrong hash v0", header + BlockSection(v0_zero, "x"),
       "mismatch in content integrity, name: " + ipfs::Cid::FromBytes(v0_zero)->String() +
           ", data: " + v0_actual.String()},
  };
  for (const Case& c : cases) {
    auto car = ReadCar(c.bytes);
    ASSERT_FALSE(car.ok()) << c.name;
    EXPECT_EQ(car.error().message(), c.error) << c.name;
  }
}

TEST_F(CarReaderTest, EveryCutInsideASectionIsAnUnexpectedEnd) {
  const std::string valid = Valid();
  // 59 is the header section's size for the fixture's 36-byte root CID, and after_root adds the
  // root block's section. Cuts at these two points end between sections and read as a valid CAR
  // with fewer blocks. Every other length ends inside a section. n starts at 1 because empty input
  // gives "EOF" instead.
  const std::size_t after_root = 59 + BlockSectionSize(root_, dag_.store.Get(root_)->size());
  for (std::size_t n = 1; n < valid.size(); ++n) {
    auto car = ReadCar(valid.substr(0, n));
    if (n == 59 || n == after_root) {
      EXPECT_TRUE(car.ok()) << n;
    } else {
      ASSERT_FALSE(car.ok()) << n;
      EXPECT_EQ(car.error().message(), "unexpected EOF") << n;
    }
  }
}

TEST_F(CarReaderTest, DamagedBytesGiveAnErrorOrAVerifiedCar) {
  const std::string valid = Valid();
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Each byte has its lowest bit, its highest bit and then all bits flipped in turn.
    for (unsigned char mask : {0x01, 0x80, 0xff}) {
      std::string damaged = valid;
      damaged[i] = static_cast<char>(damaged[i] ^ mask);
      auto car = ReadCar(damaged);
      if (!car.ok()) continue;
      for (const Block& block : car->blocks) {
        EXPECT_EQ(ipfs::Cid::Sum(block.cid.codec(), block.data), block.cid) << i;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::car
