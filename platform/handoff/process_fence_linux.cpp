// The process-wide fence by membarrier(2); built on Linux only.
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/handoff/process_fence.h"

int systemProcessFence(ProcessFenceStep step) {
  const int command = step == ProcessFenceStep::enroll ? MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED
                                                       : MEMBARRIER_CMD_PRIVATE_EXPEDITED;
  return syscall(SYS_membarrier, command, 0, 0) == 0 ? 0 : errno;
}
