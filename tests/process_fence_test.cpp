#include "platform/handoff/process_fence.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// How each step answers in one case: 0 done, or an errno.
template <int enrollAnswer, int fenceAnswer>
int answering(ProcessFenceStep step) {
  return step == ProcessFenceStep::enroll ? enrollAnswer : fenceAnswer;
}

// Enrolling is yes only when the system both registers the process and fences it; every other
// answer keeps the fence on each side.
TEST(ProcessFence, EnrollsOnlyWhereRegisteringAndFencingAreBothDone) {
  struct Case {
    const char* what;
    ProcessFenceCall call;
    bool enrolled;
  };
  const Case cases[] = {
      {"both done", answering<0, 0>, true},
      {"no such call (FreeBSD's build)", noProcessFence, false},
      {"a kernel without the command", answering<EINVAL, EINVAL>, false},
      {"a parent's filter that refuses the call", answering<EPERM, EPERM>, false},
      {"a filter that admits registering, not the fence", answering<0, EPERM>, false},
      {"registering refused, the fence answering", answering<EINVAL, 0>, false},
  };
  for (const Case& c : cases) EXPECT_EQ(enrollProcessFence(c.call), c.enrolled) << c.what;
}

}  // namespace
