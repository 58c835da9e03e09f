#include "platform/text/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/text/huge_pages.h"

namespace {

// Maps `size` bytes of zeroed, private memory; nullptr when the address space has no room.
char* mapPages(std::size_t size) {
  const int flags = MAP_PRIVATE | MAP_ANON;
  void* p = MAP_FAILED;
#if defined(MAP_ALIGNED_SUPER)
  // FreeBSD promotes aligned runs to superpages by itself; give it alignment to work with. The
  // flag fails where only an unaligned range is free, so that is tried next.
  if (size >= hugePageSize) {
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags | MAP_ALIGNED_SUPER, -1, 0);
  }
#endif
  if (p == MAP_FAILED) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  adviseHugePages(p, size);
#if defined(MADV_POPULATE_WRITE)
  // Fault the pages in now, as huge pages where the hint took, rather than one by one while
  // the collector writes the password: a fault there stalls every worker waiting for it, and
  // this costs no more in all. Kernels before 5.14 refuse, and the pages come at first touch.
  if (size >= hugePageSize) madvise(p, size, MADV_POPULATE_WRITE);
#endif
  return static_cast<char*>(p);
}

}  // namespace

ByteBuffer ByteBuffer::borrowed(std::string_view text) noexcept {
  ByteBuffer buffer;
  buffer.data_ = const_cast<char*>(text.data());  // never written: capacity_ equals size_
  buffer.size_ = buffer.capacity_ = text.size();
  return buffer;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : ByteBuffer() { *this = std::move(other); }

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this == &other) return *this;
  release();
  if (other.data_ == other.inline_) {
    std::memcpy(inline_, other.inline_, other.size_);
    data_ = inline_;
  } else {
    data_ = other.data_;
  }
  size_ = other.size_;
  capacity_ = other.capacity_;
  mapped_ = other.mapped_;
  other.data_ = other.inline_;
  other.size_ = other.mapped_ = 0;
  other.capacity_ = inlineCapacity;
  return *this;
}

ByteBuffer::~ByteBuffer() { release(); }

void ByteBuffer::release() noexcept {
  if (mapped_ != 0) munmap(data_, mapped_);
  data_ = inline_;
  size_ = mapped_ = 0;
  capacity_ = inlineCapacity;
}

bool ByteBuffer::reserveIn(std::size_t capacity, bool ownPages) noexcept {
  if (capacity <= capacity_ && (!ownPages || mapped_ != 0)) return true;
  if (capacity == 0) capacity = 1;  // own pages: at least one
  char* data = inline_;
  std::size_t mapped = 0;
  if (capacity > inlineCapacity || ownPages) {
    // Whole pages; a capacity so close to the top of size_t that it cannot be rounded up
    // cannot be mapped either.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (capacity > SIZE_MAX - (page - 1)) return false;
    mapped = (capacity + page - 1) / page * page;
    data = mapPages(mapped);
    if (data == nullptr) return false;
  }
  if (data != data_) std::memcpy(data, data_, size_);
  const std::size_t size = size_;
  release();
  data_ = data;
  size_ = size;
  capacity_ = mapped != 0 ? mapped : inlineCapacity;
  mapped_ = mapped;
  return true;
}

std::size_t ByteBuffer::grownCapacity(std::size_t more) const noexcept {
  if (more > SIZE_MAX - size_) return SIZE_MAX;
  const std::size_t needed = size_ + more;
  return capacity_ > SIZE_MAX / 2 || needed > 2 * capacity_ ? needed : 2 * capacity_;
}
