#include "store/sqlite/commit_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace velmora::store::sqlite {

std::unique_ptr<CommitCounter> CommitCounter::Open(const std::filesystem::path& file) {
  const std::string path = file.string() + "-generation";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat info {};
  // Made to its size by whoever comes first; growing a file to the size it
  // has changes nothing, so two processes making it at once are harmless.
  bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               (info.st_size >= static_cast<off_t>(sizeof(std::uint64_t)) ||
                ::ftruncate(fd, sizeof(std::uint64_t)) == 0);
  void* mapped = sized ? ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (mapped == MAP_FAILED) return nullptr;
  return std::unique_ptr<CommitCounter>(new CommitCounter(static_cast<std::uint64_t*>(mapped)));
}

CommitCounter::~CommitCounter() { ::munmap(count_, sizeof(std::uint64_t)); }

void CommitCounter::Moved() { std::atomic_ref<std::uint64_t>(*count_).fetch_add(1, std::memory_order_release); }

std::uint64_t CommitCounter::Read() const {
  return std::atomic_ref<std::uint64_t>(*count_).load(std::memory_order_acquire);
}

}  // namespace velmora::store::sqlite
