#include "platform/text/byte_buffer.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Texts kept inline, in pages of their own, or borrowed keep their bytes through growth and
// moves, and the moved-from buffer is left empty and usable.
TEST(ByteBuffer, KeepsItsBytesThroughGrowthAndMoves) {
  const std::string sizes[] = {std::string(10, 'a'), std::string(ByteBuffer::inlineCapacity, 'b'),
                               std::string(100000, 'c')};
  for (const std::string& text : sizes) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.append(text.substr(0, text.size() / 2)));
    ASSERT_TRUE(buffer.append(text.substr(text.size() / 2)));
    ByteBuffer moved(std::move(buffer));
    EXPECT_EQ(moved.view(), text);
    EXPECT_EQ(buffer.size(), 0u);
    ASSERT_TRUE(buffer.append("again"));
    EXPECT_EQ(buffer.view(), "again");
    buffer = std::move(moved);
    EXPECT_EQ(buffer.view(), text);
    ASSERT_TRUE(buffer.append("!"));
    EXPECT_EQ(buffer.view(), text + "!");
  }
}

TEST(ByteBuffer, BorrowedTextIsCopiedBeforeItGrows) {
  static const char constant[] = "constant";
  ByteBuffer buffer = ByteBuffer::borrowed(constant);
  EXPECT_EQ(buffer.view().data(), constant);
  ASSERT_TRUE(buffer.append(std::string(200, 'x')));
  EXPECT_EQ(buffer.view(), "constant" + std::string(200, 'x'));
  EXPECT_EQ(std::string(constant), "constant");
}

TEST(ByteBuffer, CapacityBeyondTheAddressSpaceFailsAndChangesNothing) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.append("kept"));
  for (const std::size_t capacity : {SIZE_MAX, SIZE_MAX - 100, SIZE_MAX - SIZE_MAX / 16}) {
    EXPECT_FALSE(buffer.reserve(capacity)) << capacity;
    EXPECT_EQ(buffer.view(), "kept");
  }
  EXPECT_FALSE(buffer.append(std::string_view("x", SIZE_MAX - 1)));
  EXPECT_EQ(buffer.view(), "kept");
}

}  // namespace

#if defined(MAP_ALIGNED_SUPER)
namespace {

// FreeBSD's mmap with MAP_ALIGNED_SUPER fails when no superpage-aligned range is free, although
// an unaligned one would do; near 2 GiB in a 32-bit process that is the common case. Here the
// address space is filled so that the only free range large enough starts off alignment.
TEST(ByteBuffer, LargeTextTakesAnUnalignedRangeWhenNoAlignedOneIsFree) {
  constexpr std::size_t size = std::size_t{64} << 20;
  constexpr std::size_t alignment = std::size_t{8} << 20;  // beyond every superpage size
  constexpr std::size_t offset = std::size_t{64} << 10;    // below every superpage size
  void* base = mmap(nullptr, size + alignment, PROT_NONE, MAP_GUARD | MAP_ALIGNED(23), -1, 0);
  ASSERT_NE(base, MAP_FAILED);
  std::vector<std::pair<void*, std::size_t>> filler;
  for (std::size_t chunk = std::size_t{1} << (sizeof(void*) * 8 - 2); chunk >= size; chunk /= 2) {
    for (void* p; (p = mmap(nullptr, chunk, PROT_NONE, MAP_GUARD, -1, 0)) != MAP_FAILED;) {
      filler.emplace_back(p, chunk);
    }
  }
  // The hole: room for the text only when it may start off alignment.
  char* hole = static_cast<char*>(base) + offset;
  ASSERT_EQ(munmap(hole, size + offset), 0);

  ByteBuffer buffer;
  const bool reserved = buffer.reserve(size);
  const char* data = buffer.unused();
  buffer = ByteBuffer();
  for (const auto& [p, chunk] : filler) munmap(p, chunk);
  munmap(base, offset);
  munmap(hole + size + offset, alignment - 2 * offset);
  EXPECT_TRUE(reserved);
  EXPECT_EQ(data, hole) << "the only range that fits";
}

}  // namespace
#endif
