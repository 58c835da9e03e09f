#include "platform/secret_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The whole pages that hold the `size` bytes at `data`: their start and length.
struct PageRange {
  void* start;
  std::size_t length;
};

PageRange pagesOf(const void* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
  const std::uintptr_t last = end > UINTPTR_MAX - (page - 1) ? end : (end + page - 1) & ~(page - 1);
  return {reinterpret_cast<void*>(first), static_cast<std::size_t>(last - first)};
}

}  // namespace

std::size_t lockableMemory() {
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > SIZE_MAX) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

bool lockInMemory(const void* data, std::size_t size) {
  if (size == 0) return true;
  const PageRange pages = pagesOf(data, size);
  return mlock(pages.start, pages.length) == 0;
}

void leaveOutOfCoreFiles(const void* data, std::size_t size) {
  if (size == 0) return;
  [[maybe_unused]] const PageRange pages = pagesOf(data, size);
#if defined(MADV_DONTDUMP)
  madvise(pages.start, pages.length, MADV_DONTDUMP);
#elif defined(MADV_NOCORE)
  madvise(pages.start, pages.length, MADV_NOCORE);
#endif
}

void protectSecret(const void* data, std::size_t size, bool lock) {
  leaveOutOfCoreFiles(data, size);
  if (lock) lockInMemory(data, size);
}
