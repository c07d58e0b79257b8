// The bytes read from a connection and not yet used: [begin, end) of a
// buffer of `capacity`, its contents left uninitialised when made.
#ifndef VELMORA_SERVER_READ_BUFFER_H_
#define VELMORA_SERVER_READ_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace velmora::server {

struct ReadBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t begin = 0;
  std::size_t end = 0;

  std::string_view Unread() const { return {data.get() + begin, end - begin}; }
  std::size_t Free() const { return capacity - end; }
  char* Tail() { return data.get() + end; }
  // Moves the unread bytes to the front.
  void Compact() {
    if (begin == 0) return;
    std::memmove(data.get(), data.get() + begin, end - begin);
    end -= begin;
    begin = 0;
  }
  // A buffer of `capacity` holding these unread bytes.
  void Grow(std::size_t new_capacity) {
    auto bigger = std::make_unique_for_overwrite<char[]>(new_capacity);
    std::memcpy(bigger.get(), data.get() + begin, end - begin);
    data = std::move(bigger);
    capacity = new_capacity;
    end -= begin;
    begin = 0;
  }
};

}  // namespace velmora::server

#endif  // VELMORA_SERVER_READ_BUFFER_H_
