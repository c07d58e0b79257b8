// The verifying CAR reader on arbitrary bytes. A CAR it accepts must point
// only into its input, and writing its root and blocks out again must give a
// CAR that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "car/car_reader.h"
#include "car/car_writer.h"
#include "fuzz/fuzz_check.h"

using velmora::car::Car;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  velmora::base::Result<Car> car = velmora::car::ReadCar(bytes);
  if (!car.ok()) {
    FUZZ_CHECK(!car.error().message().empty());
    return 0;
  }
  std::string again;
  velmora::car::AppendHeaderSection(&again, car->root);
  for (const velmora::car::Block& block : car->blocks) {
    FUZZ_CHECK(block.data.data() >= bytes.data());
    FUZZ_CHECK(block.data.data() + block.data.size() <= bytes.data() + bytes.size());
    velmora::car::AppendBlockSection(&again, block.cid, block.data);
  }
  velmora::base::Result<Car> reread = velmora::car::ReadCar(again);
  FUZZ_CHECK(reread.ok());
  FUZZ_CHECK(reread->root == car->root);
  FUZZ_CHECK(reread->blocks.size() == car->blocks.size());
  for (std::size_t i = 0; i < car->blocks.size(); ++i) {
    FUZZ_CHECK(reread->blocks[i].cid == car->blocks[i].cid);
    FUZZ_CHECK(reread->blocks[i].data == car->blocks[i].data);
  }
  return 0;
}
