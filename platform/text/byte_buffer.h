// Byte strings that can hold any password length the address space allows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// A byte string that owns its storage and never throws. A text of up to inlineCapacity bytes
// lives inside the value; a longer one gets pages of its own from mmap, so a 32-bit process can
// hold up to its address space (std::string and malloc stop at 2^30 and 2^31 - 1 bytes there).
// A constant text is only pointed to. Moves, never copies.
class ByteBuffer {
 public:
  // Bytes held inside the value, without any allocation.
  static constexpr std::size_t inlineCapacity = 64;

  // An empty buffer with room for inlineCapacity bytes.
  ByteBuffer() noexcept : data_(inline_), capacity_(inlineCapacity) {}

  // A buffer that points at `text`, which must outlive it (a string literal, say).
  static ByteBuffer borrowed(std::string_view text) noexcept;

  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // Makes room for `capacity` bytes in all, keeping the contents. False when the memory cannot
  // be had; the buffer is then unchanged.
  bool reserve(std::size_t capacity) noexcept { return reserveIn(capacity, false); }

  // Like reserve(), but in pages of its own even for a text that would fit inside the value, so
  // that the pages can be locked and left out of core files (see mappedPages()).
  bool reservePages(std::size_t capacity) noexcept { return reserveIn(capacity, true); }

  // The pages of the buffer's own mapping, all of them; empty when the text lives inside the
  // value or is borrowed.
  std::span<const char> mappedPages() const noexcept { return {data_, mapped_}; }

  // Makes room for `more` bytes after the text, at least doubling the capacity when it grows so
  // that a run of appends stays linear. False when the memory cannot be had.
  bool makeRoom(std::size_t more) noexcept {
    return more <= capacity_ - size_ || reserve(grownCapacity(more));
  }

  // Appends `bytes`, making room first when needed; false, and nothing appended, without memory.
  bool append(std::string_view bytes) noexcept {
    if (!makeRoom(bytes.size())) return false;
    char* out = data_ + size_;
    for (const char c : bytes) *out++ = c;
    size_ += bytes.size();
    return true;
  }

  // The first unused byte, where up to capacity() - size() bytes may be written before
  // markWritten(count) makes them part of the text. Not for a borrowed text.
  char* unused() noexcept { return data_ + size_; }
  void markWritten(std::size_t count) noexcept { size_ += count; }

  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }

 private:
  // Makes room for `capacity` bytes, in pages of its own when the text would not fit inside
  // the value or when `ownPages` asks for them.
  bool reserveIn(std::size_t capacity, bool ownPages) noexcept;

  // The capacity to grow to for `more` bytes.
  std::size_t grownCapacity(std::size_t more) const noexcept;

  void release() noexcept;

  char* data_;
  std::size_t size_ = 0;
  std::size_t capacity_;
  std::size_t mapped_ = 0;  // bytes mapped at data_, 0 when the bytes are not our own pages
  char inline_[inlineCapacity];
};
