#include <gtest/gtest.h>

#include "platform/handoff/process_fence.h"

namespace {

// FreeBSD's build has no process-wide fence of ours: the hand-off keeps a fence on each side.
TEST(ProcessFence, IsNotToBeHadOnFreeBsd) { EXPECT_FALSE(processFenceReady()); }

}  // namespace
