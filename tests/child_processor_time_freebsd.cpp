// processorMilliseconds on FreeBSD: the child's run time in its kinfo_proc (sysctl
// KERN_PROC_PID), which the kernel gathers from every thread when it fills the record, so that
// it rises while the child runs.
#include <sys/sysctl.h>
#include <sys/types.h>
#include <sys/user.h>

#include <cstddef>

#include "tests/process_runner.h"

long processorMilliseconds(pid_t pid) {
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
  kinfo_proc record{};
  std::size_t size = sizeof record;
  if (sysctl(name, 4, &record, &size, nullptr, 0) != 0 || size != sizeof record) return -1;
  return static_cast<long>(record.ki_runtime / 1000);  // microseconds
}
