/*
 * Pins the header bytes for a 36-byte root and checks that the header decodes back. It also checks
 * section sizes at the points where the length varint grows.
 */
#include "car/car_format.h"

#include "car/dag_fixture_test.h"
#include "gtest/gtest.h"

namespace velmora::car {
namespace {

using testing::Hex;

const ipfs::Cid& EmptyDir() {
  // A static is built once and shared by every test.
  static const ipfs::Cid cid = ipfs::Cid::Sum(ipfs::kCodecDagPb, std::string("\x0a\x02\x08\x01", 4));
  return cid;
}

TEST(CarFormatTest, HeaderOfA36ByteRootIsThe58BytesOfTheFormat) {
  const ipfs::Cid& root = EmptyDir();
  ASSERT_EQ(root.bytes().size(), 36u);
  const std::string header = EncodeHeader(root);
  EXPECT_EQ(Hex(header), "a265726f6f747381d82a582500" + Hex(root.bytes()) + "6776657273696f6e01");
  EXPECT_EQ(header.size(), 58u);
  // 58 bytes of payload plus the 1-byte length varint.
  EXPECT_EQ(HeaderSectionSize(root), 59u);
}

TEST(CarFormatTest, HeaderDecodesBack) {
  auto header = DecodeHeader(EncodeHeader(EmptyDir()));
  ASSERT_TRUE(header.ok()) << header.error().message();
  EXPECT_EQ(header->version, 1u);
  ASSERT_EQ(header->roots.size(), 1u);
  EXPECT_EQ(header->roots[0], EmptyDir());
}

TEST(CarFormatTest, SectionSizesCountTheLengthVarint) {
  struct Case {
    std::uint64_t data;
    std::uint64_t section;
  };
  // 36 + data bytes of payload, plus a varint of 1, 2 or 3 bytes.
  const Case cases[] = {{0, 37}, {4, 41}, {91, 128}, {92, 130}, {16347, 16385}, {16348, 16387},
                        {1048576, 1048615}};
  // Traces: 36 + 91 = 127 fits one varint byte, giving 128, while 36 + 92 = 128 needs two, giving
  // 130. 16347 makes 16383, giving 16385 with two bytes; 16348 makes 16384, which needs three,
  // giving 16387.
  for (const Case& c : cases) {
    EXPECT_EQ(BlockSectionSize(EmptyDir(), c.data), c.section) << c.data;
  }
}

}  // namespace
}  // namespace velmora::car
