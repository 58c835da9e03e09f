#include "platform/secret/secret_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

bool lockInMemory(const void* data, std::size_t size) {
  if (size == 0) return true;
  const PageRange pages = pagesOf(data, size);
  return mlock(pages.start, pages.length) == 0;
}

std::size_t lockAsMuchAsAllowed(const void* data, std::size_t size) {
  if (size == 0) return 0;
  const PageRange pages = pagesOf(data, size);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* next = static_cast<char*>(pages.start);
  std::size_t left = pages.length, locked = 0;
  for (std::size_t piece = left; piece >= page && left > 0;) {
    piece = std::min(piece, left);
    if (mlock(next, piece) == 0) {
      next += piece;
      left -= piece;
      locked += piece;
    } else {
      piece = piece / 2 / page * page;  // whole pages
    }
  }
  return locked;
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
