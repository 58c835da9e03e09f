#include <gtest/gtest.h>

#include "platform/handoff/process_fence.h"
#include "tests/process_runner.h"

namespace {

// Linux has offered the fence since 4.14, and the tests run unconfined: there it is to be had
// and returns.
TEST(ProcessFence, IsToBeHadOnLinux) {
  if (throughEmulator()) GTEST_SKIP() << "an emulator answers for the kernel";
  ASSERT_TRUE(processFenceReady());
  processFence();
}

}  // namespace
