// How long the kernel takes to install the allow-list: each of RUNS children times its own
// seccomp(SECCOMP_SET_MODE_FILTER) call; prints the program's length and the median, tenth and
// ninetieth percentile in microseconds.
// Usage: filter_install [RUNS]
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/secret/sandbox_linux.h"

namespace {

double nowMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const SeccompProgram list = allowList(SECCOMP_RET_KILL_PROCESS);
  if (list.length == 0) {
    std::fprintf(stderr, "no allow-list on this ABI\n");
    return 1;
  }
  // The child writes its figure here: once confined, it can write to no descriptor but 1 and 2.
  auto* shared = static_cast<double*>(
      mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) return 1;
  std::vector<double> took;
  for (int k = 0; k < runs; ++k) {
    const pid_t child = fork();
    if (child == 0) {
      const sock_fprog program{static_cast<unsigned short>(list.length),
                               const_cast<sock_filter*>(list.code)};
      if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(1);
      const double start = nowMicros();
      if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) _exit(1);
      *shared = nowMicros() - start;
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    took.push_back(*shared);
  }
  std::sort(took.begin(), took.end());
  const auto at = [&](double q) { return took[static_cast<std::size_t>(q * (took.size() - 1))]; };
  std::printf("%zu instructions: install median %.1f us (p10 %.1f, p90 %.1f) over %d runs\n",
              list.length, at(0.5), at(0.1), at(0.9), runs);
  return 0;
}
