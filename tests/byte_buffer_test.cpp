#include "platform/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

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
