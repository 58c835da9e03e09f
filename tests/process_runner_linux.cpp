// What the process runner asks of Linux: /proc, and parent filters through seccomp.
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/secret/sandbox_linux.h"
#include "tests/process_runner.h"

int threadCount(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

long lockedMemoryKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    long kib = 0;
    if (key == "VmLck:" && status >> kib) return kib;
  }
  return -1;
}

long processorMilliseconds(pid_t pid) {
  // utime and stime, the 12th and 13th fields after the command's closing parenthesis.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  long ticks = 0;
  for (int k = 1; k <= 13 && fields >> field; ++k) {
    if (k >= 12) ticks += std::atol(field.c_str());
  }
  return fields ? ticks * 1000 / sysconf(_SC_CLK_TCK) : -1;
}

std::uint64_t freeMemory() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    std::uint64_t kib = 0;
    if (key == "MemAvailable:" && meminfo >> kib) return kib << 10;
  }
  return 0;
}

std::size_t addressSpaceInUse() {
  long pages = 0;
  std::ifstream statm("/proc/self/statm");
  if (!(statm >> pages)) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::string corePattern() {
  std::string pattern;
  std::ifstream file("/proc/sys/kernel/core_pattern");
  std::getline(file, pattern);
  return pattern;
}

namespace {

// Makes the kernel answer each of `answers` in this process and its children, and allow every
// other call: one filter, or one more for each further answer to a call already answered (a
// filter's rules name each call once); false where it cannot (an ABI without an architecture
// word we know, a kernel without seccomp).
bool installParentFilter(const std::vector<ParentAnswer>& answers) {
#if defined(QUORVEL_HAS_ALLOW_LIST)
  std::vector<std::vector<SeccompRule>> filters;
  for (const ParentAnswer& a : answers) {
    SeccompRule rule;
    rule.number = static_cast<std::uint32_t>(a.number);
    rule.action = a.error < 0 ? SECCOMP_RET_KILL_PROCESS
                              : SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(a.error);
    if (a.firstArgument) {
      rule.testCount = 1;
      rule.tests[0].values[0] = *a.firstArgument;
      rule.tests[0].valueCount = 1;
    }
    const auto names = [&rule](const SeccompRule& r) { return r.number == rule.number; };
    auto into = std::find_if(filters.begin(), filters.end(), [&](const auto& rules) {
      return std::none_of(rules.begin(), rules.end(), names);
    });
    if (into == filters.end()) into = filters.insert(filters.end(), std::vector<SeccompRule>{});
    into->push_back(rule);
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  for (const std::vector<SeccompRule>& rules : filters) {
    // What the rules do not answer, the "refusal" here, is allowed.
    const SeccompProgram list = buildSeccompProgram(rules, allowListArch, 0, SECCOMP_RET_ALLOW);
    if (list.length == 0) return false;
    const sock_fprog filter{static_cast<unsigned short>(list.length),
                            const_cast<sock_filter*>(list.code)};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) return false;
  }
  return true;
#else
  (void)answers;
  return false;
#endif
}

}  // namespace

// Linux counts each thread as a process against RLIMIT_NPROC.
bool processLimitBindsThreads() { return true; }

void startAsTheSystemAllows(const RunOptions& options) {
  if (options.readImpliesExec && personality(READ_IMPLIES_EXEC) == -1) _exit(125);
  std::vector<ParentAnswer> answers = options.parentFilter.value_or(std::vector<ParentAnswer>{});
  if (options.failGetrandom) answers.push_back({SYS_getrandom, {}, EIO});
  if (options.refuseAffinity) answers.push_back({SYS_sched_setaffinity, {}, EPERM});
  if (options.refuseThreads != 0) {
    answers.push_back({SYS_clone, {}, options.refuseThreads});
    answers.push_back({SYS_clone3, {}, options.refuseThreads});
  }
  if (options.refuseConfinement) answers.push_back({SYS_prctl, PR_SET_SECCOMP, EPERM});
  const bool filtered = options.parentFilter || options.failGetrandom || options.refuseAffinity ||
                        options.refuseThreads != 0 || options.refuseConfinement;
  if (filtered && !installParentFilter(answers)) _exit(125);
}

bool canFailGetrandom() {
  const pid_t pid = fork();
  if (pid == 0) {
    unsigned char byte;
    _exit(installParentFilter({{SYS_getrandom, {}, EIO}}) && getrandom(&byte, 1, 0) < 0 &&
                  errno == EIO
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<int> openDescriptors(pid_t pid) {
  std::vector<int> open;
  const std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return open;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') open.push_back(std::atoi(entry->d_name));
  }
  closedir(dir);
  std::sort(open.begin(), open.end());
  return open;
}

bool limitOf(pid_t pid, int resource, rlimit* limit) {
  return prlimit(pid, static_cast<__rlimit_resource>(resource), nullptr, limit) == 0;
}

namespace {

// Attaches to `pid` as a tracer and detaches again.
int attachTracer(pid_t pid) {
  if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return errno;
  ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return 0;
}

// Opens `pid`'s /proc/PID/mem.
int readProcMem(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// Copies from `pid`'s memory with process_vm_readv.
int readVm(pid_t pid) {
  char local[16];
  int anything = 0;  // any address: a refusal comes first, a permitted read may fault (EFAULT)
  const iovec to{local, sizeof local};
  const iovec from{&anything, sizeof local};
  if (process_vm_readv(pid, &to, 1, &from, 1, 0) < 0) return errno;
  return 0;
}

constexpr ReadWay linuxReadWays[] = {
    {"ptrace attach", attachTracer},
    {"/proc/PID/mem", readProcMem},
    {"process_vm_readv", readVm},
};
static_assert(std::size(linuxReadWays) <= mostReadWays);

}  // namespace

std::span<const ReadWay> readWays() { return linuxReadWays; }
