/*
 * Streams a CAR in pieces: the first Next call returns the header alone, each later call one block
 * section, or an empty string when the walk gives no block.
 */
#include "gateway/bodies.h"

#include "car/car_writer.h"

namespace velmora::gateway {

base::Result<std::string> CarBody::Next() {
  std::string out;
  if (!header_sent_) {
    header_sent_ = true;
    car::AppendHeaderSection(&out, root_);
    return out;
  }
  auto block = walk_.Next();
  if (!block.ok()) return block.error();
  if (*block) car::AppendBlockSection(&out, (*block)->cid, (*block)->bytes);
  return out;
}

}  // namespace velmora::gateway
