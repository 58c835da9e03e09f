// What the process runner asks of FreeBSD: the kernel's records of a process, by sysctl.
// sys/types.h first: FreeBSD's older system headers take its types as given.
#include <sys/types.h>

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/sysctl.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tests/process_runner.h"

namespace {

// The kernel's record of process `pid`; false when it has none.
bool processRecord(pid_t pid, kinfo_proc& record) {
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
  std::size_t size = sizeof record;
  return sysctl(name, 4, &record, &size, nullptr, 0) == 0 && size == sizeof record;
}

}  // namespace

int threadCount(pid_t pid) {
  kinfo_proc record;
  return processRecord(pid, record) ? record.ki_numthreads : 0;
}

long lockedMemoryKib(pid_t pid) {
  // The process's map entries, each a kinfo_vmentry of its own kve_structsize; mlock wires
  // whole entries (it splits them at the range's ends), which procstat -v shows as W.
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_VMMAP, static_cast<int>(pid)};
  std::size_t size = 0;
  if (sysctl(name, 4, nullptr, &size, nullptr, 0) != 0) return -1;
  size = size * 4 / 3;  // room for entries made meanwhile
  std::vector<char> entries(size);
  if (sysctl(name, 4, entries.data(), &size, nullptr, 0) != 0) return -1;
  std::uint64_t wired = 0;
  for (std::size_t at = 0; at + sizeof(kinfo_vmentry::kve_structsize) <= size;) {
    kinfo_vmentry entry{};
    std::memcpy(&entry, entries.data() + at, std::min(sizeof entry, size - at));
    if (entry.kve_structsize <= 0) break;
    if ((entry.kve_flags & KVME_FLAG_USER_WIRED) != 0) wired += entry.kve_end - entry.kve_start;
    at += static_cast<std::size_t>(entry.kve_structsize);
  }
  return static_cast<long>(wired >> 10);
}

long processorMilliseconds(pid_t pid) {
  kinfo_proc record{};
  return processRecord(pid, record) ? static_cast<long>(record.ki_runtime / 1000) : -1;
}

std::uint64_t freeMemory() {
  unsigned int pages = 0;
  std::size_t size = sizeof pages;
  if (sysctlbyname("vm.stats.vm.v_free_count", &pages, &size, nullptr, 0) != 0) return 0;
  return std::uint64_t{pages} * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::size_t addressSpaceInUse() {
  kinfo_proc record;
  return processRecord(getpid(), record) ? static_cast<std::size_t>(record.ki_size) : 0;
}

std::string corePattern() {
  std::string pattern;
  char name[1024];
  std::size_t size = sizeof name;
  if (sysctlbyname("kern.corefile", name, &size, nullptr, 0) == 0 && size > 0) {
    pattern.assign(name, size - 1);
  }
  return pattern;
}

// No parent's filter and no personality: the options that ask for them are Linux's.
// FreeBSD counts processes alone against RLIMIT_NPROC; its threads have limits of their own.
bool processLimitBindsThreads() { return false; }

void startAsTheSystemAllows(const RunOptions&) {}

bool canFailGetrandom() { return false; }

// Not read on FreeBSD: the guest checks look at procstat's list instead.
std::vector<int> openDescriptors(pid_t) { return {}; }

bool limitOf(pid_t pid, int resource, rlimit* limit) {
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_RLIMIT, static_cast<int>(pid), resource};
  std::size_t size = sizeof *limit;
  return sysctl(name, 5, limit, &size, nullptr, 0) == 0;
}

namespace {

// Attaches to `pid` as a tracer and detaches again.
int attachTracer(pid_t pid) {
  if (ptrace(PT_ATTACH, pid, nullptr, 0) != 0) return errno;
  waitpid(pid, nullptr, 0);
  ptrace(PT_DETACH, pid, reinterpret_cast<caddr_t>(1), 0);
  return 0;
}

// FreeBSD has no /proc/PID/mem by default and no process_vm_readv: a tracer is the way in.
constexpr ReadWay freebsdReadWays[] = {{"ptrace attach", attachTracer}};

}  // namespace

std::span<const ReadWay> readWays() { return freebsdReadWays; }
