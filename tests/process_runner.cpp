/*
 * Starts the quorvel binary in a forked child whose limits, user, descriptors and standard output
 * have been arranged beforehand, and gathers what it writes and how it ends. The parent makes two
 * pipes and forks; the child applies the options in a fixed order and then replaces itself by
 * exec. Meanwhile the parent polls both pipes, samples the child's threads and progress, and takes
 * the requested snapshots when output first arrives. Only after both pipes have ended does it reap
 * the child and fill in the exit status or signal.
 */
#include "tests/process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/stall_rule.h"

namespace {

// Runs in the child between fork and exec, and leaves only through execv or _exit, which skips the
// exit handlers and stdio buffers copied from the test runner. A setup step that is refused ends
// in 126 or 125 and a failed exec in 127, which the caller finds in exitStatus.
[[noreturn]] void execChild(const std::vector<std::string>& arguments, const RunOptions& options,
                            int outWrite, int errWrite) {
  if (options.processors > 0) {
    cpu_set_t ours, set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof ours, &ours) != 0) _exit(126);
    // Keeps the lowest-numbered processors we may use ourselves: with 2, 3 and 5 allowed and two
    // wanted, the child gets 2 and 3.
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < options.processors; ++cpu) {
      if (CPU_ISSET(cpu, &ours)) CPU_SET(cpu, &set), ++kept;
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
  }
  // After the affinity call above, which a filter made for refuseAffinity would answer with EPERM.
  startAsTheSystemAllows(options);
  if (options.allowCoreDumps) {
    const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &limit) != 0) _exit(126);
  }
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
    _exit(126);
  }
  if (options.addressSpaceLimit) {
    const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  // Like the limits above, set while the child may still be root, since raising a hard limit takes
  // privilege.
  if (options.lockedMemoryLimit) {
    const rlimit limit{*options.lockedMemoryLimit, *options.lockedMemoryLimit};
    if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) _exit(126);
  }
  if (options.asNobody && geteuid() == 0) {
    const gid_t nobody = 65534;
    // The user goes last: once setuid has given up root, the groups could no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(126);
  }
  // After setuid, which marks a process that is over the limit already and so fails its execve.
  if (options.processLimit) {
    const rlimit limit{*options.processLimit, *options.processLimit};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
  }
  // The disposition stays through execve; the test runner's own may be either.
  signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
  // The copy made by dup2 lacks the close-on-exec flag, so it outlives the exec while the pipe's
  // original descriptors close.
  dup2(errWrite, STDERR_FILENO);
  switch (options.stdoutMode) {
    case Stdout::captured:
    case Stdout::slowPipe:
    case Stdout::nonBlockingLate:
    case Stdout::nonBlockingFull:
    case Stdout::closedPipe:
      dup2(outWrite, STDOUT_FILENO);
      break;
    case Stdout::devNull:
    case Stdout::devFull: {
      const int fd =
          open(options.stdoutMode == Stdout::devNull ? "/dev/null" : "/dev/full", O_WRONLY);
      dup2(fd, STDOUT_FILENO);
      close(fd);
      break;
    }
    case Stdout::closed:
      close(STDOUT_FILENO);
      break;
  }
  for (const int wanted : options.inheritedDescriptors) {
    // Above the soft limit, raised for the dup2 and lowered again: opened before the limit was.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    // Descriptor n needs a soft limit of at least n + 1: with a limit of 1024 and 2000 wanted, it
    // is raised to 2001. The hard limit stays, so a number at or above it ends in 125.
    const rlimit raised{std::max<rlim_t>(limit.rlim_cur, wanted + 1), limit.rlim_max};
    const int fd = open("/dev/null", O_RDONLY);
    if (fd < 0 || setrlimit(RLIMIT_NOFILE, &raised) != 0 || dup2(fd, wanted) != wanted) _exit(125);
    // When open returned the wanted number itself, dup2 changed nothing and closing would undo it.
    if (fd != wanted) close(fd);
    // Lowering the limit leaves descriptors already open above it as they are.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  // Holds pointers into strings that live until the exec. With an emulator the list is emulator,
  // program, arguments; without one, program, arguments; emptyArgv without an emulator leaves just
  // the terminating null, so argc is 0.
  std::vector<char*> argv;
  const std::string& program = quorvelBinary();
  const std::string emulator = QUORVEL_EMULATOR;
  if (!emulator.empty()) {  // the emulator runs the program
    argv.push_back(const_cast<char*>(emulator.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
  } else if (!options.emptyArgv) {
    argv.push_back(const_cast<char*>(program.c_str()));
  }
  if (!options.emptyArgv) {
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  execv(emulator.empty() ? program.c_str() : emulator.c_str(), argv.data());
  _exit(127);
}

}  // namespace

// The path is worked out once, against the working directory at the first call. That call has to
// come before execChild's chdir, or a relative path would be resolved from the wrong folder.
const std::string& quorvelBinary() {
  static const std::string path = std::filesystem::absolute(QUORVEL_BINARY).string();
  return path;
}

RunResult runQuorvel(const std::vector<std::string>& arguments, const RunOptions& options) {
  quorvelBinary();  // made before the fork, so that the child allocates nothing for it
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
  const bool nonBlocking = options.stdoutMode == Stdout::nonBlockingLate ||
                           options.stdoutMode == Stdout::nonBlockingFull;
  // O_NONBLOCK belongs to the open pipe, so the child's standard output shares it.
  if (nonBlocking && fcntl(out[1], F_SETFL, O_NONBLOCK) != 0) std::abort();
  std::size_t filler = 0;  // bytes put in the pipe before the child, not part of its output
  if (options.stdoutMode == Stdout::nonBlockingFull) {
    // Writes until the non-blocking pipe refuses more: one that holds 65536 bytes takes 16 blocks.
    // The count lets the read loop drop these bytes again.
    const char block[4096] = {};
    for (ssize_t put; (put = write(out[1], block, sizeof block)) > 0;) filler += put;
  }
  // The reader is gone before the child writes a byte.
  if (options.stdoutMode == Stdout::closedPipe) close(out[0]);
  const pid_t pid = fork();
  if (pid == 0) execChild(arguments, options, out[1], err[1]);
  // While the parent held a write end, read would never report end of file and the loop below
  // would not finish.
  close(out[1]);
  close(err[1]);
  if (nonBlocking) usleep(200000);  // the reader starts late

  RunResult result;
  bool allowed[256] = {};
  for (const char c : options.countOnlyAllowed) allowed[static_cast<unsigned char>(c)] = true;
  const bool closedPipe = options.stdoutMode == Stdout::closedPipe;
  // poll skips a negative descriptor, so a stream that is closed keeps its slot, and index 0 stays
  // stdout and 1 stderr.
  pollfd fds[2] = {{closedPipe ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = closedPipe ? 1 : 2;
  char buffer[1 << 16];
  bool signalled = options.signalAfterOutput == 0;
  const auto started = std::chrono::steady_clock::now();
  auto intervalEnd = started + std::chrono::seconds(options.progressSeconds);
  std::size_t intervalBytes = 0;
  while (open > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (options.progressSeconds > 0 && now >= intervalEnd) {
      const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - started);
      result.progress.push_back(
          {static_cast<long>(since.count()), intervalBytes, processorMilliseconds(pid)});
      intervalBytes = 0;
      // Steps from the planned end, not from now, so late wake-ups do not add up: an interval of
      // 10 seconds noticed at 10.3 is still followed by one ending at 20.
      intervalEnd += std::chrono::seconds(options.progressSeconds);
      if (options.stallSeconds > 0 && !result.stalled &&
          stalled(result.progress, options.stallSeconds)) {
        result.stalled = true;
        // The loop goes on after the kill, so output still in the pipes is collected until they
        // end.
        kill(pid, SIGKILL);
      }
    }
    result.maxThreads = std::max(result.maxThreads, threadCount(pid));
    // The timeout of 1 ms keeps the thread count and progress sampled while the child is silent.
    if (poll(fds, 2, 1) < 0 && errno != EINTR) std::abort();
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a pipe whose writers are gone may report only POLLHUP,
      // and the read then finds the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A slow reader takes one byte at a time, so the child meets a full pipe.
      const size_t want = (i == 0 && options.stdoutMode == Stdout::slowPipe) ? 1 : sizeof buffer;
      ssize_t got = read(fds[i].fd, buffer, want);
      if (got > 0 && i == 0 && filler > 0) {  // drop what was there before the child
        // With 100 filler bytes left and 150 read, 100 are dropped and the child's 50 move to the
        // front of the buffer.
        const std::size_t dropped = std::min(filler, static_cast<std::size_t>(got));
        filler -= dropped;
        got -= static_cast<ssize_t>(dropped);
        std::memmove(buffer, buffer + dropped, static_cast<std::size_t>(got));
        // Nothing but filler was read; going on with 0 would look like end of file and close the
        // pipe.
        if (got == 0) continue;
      }
      if (got > 0 && i == 0) intervalBytes += static_cast<std::size_t>(got);
      // A value still below 0 means not yet read, so a failed reading is tried again at the next
      // output.
      if (got > 0 && i == 0 && options.readLockedMemory && result.lockedKib < 0) {
        result.lockedKib = lockedMemoryKib(pid);
      }
      if (got > 0 && i == 0 && options.readStatus && result.status.empty()) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        result.status.assign(std::istreambuf_iterator<char>(status), {});
      }
      if (got > 0 && i == 0 && options.readDescriptors && result.descriptors.empty()) {
        result.descriptors = openDescriptors(pid);
      }
      if (got > 0 && i == 0 && options.readMaps && result.maps.empty()) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        result.maps.assign(std::istreambuf_iterator<char>(maps), {});
      }
      if (got > 0 && i == 0 && options.readSmaps && result.smaps.empty()) {
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
        result.smaps.assign(std::istreambuf_iterator<char>(smaps), {});
      }
      // Sent after the snapshots above, since the signal may end the child and its /proc entries
      // with it.
      if (got > 0 && i == 0 && !signalled) {
        kill(pid, options.signalAfterOutput);
        signalled = true;
      }
      // Only stdout is counted this way; stderr is still kept. With "01" allowed, the output "01x"
      // adds 3 to outBytes and 1 to outBytesNotAllowed.
      if (got > 0 && i == 0 && !options.countOnlyAllowed.empty()) {
        result.outBytes += static_cast<size_t>(got);
        for (ssize_t k = 0; k < got; ++k) {
          result.outBytesNotAllowed += !allowed[static_cast<unsigned char>(buffer[k])];
        }
      } else if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // The child may outlive its closed outputs, so this waits for its actual end and resumes when a
  // signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (WIFSIGNALED(status)) result.coreDumped = WCOREDUMP(status);
  return result;
}

// Takes the text of a /proc status file, such as ownStatus returns. The number is read up to the
// first non-digit, so "Seccomp_filters:\t2" followed by a newline gives 2.
int filtersInForce(const std::string& status) {
  const std::string field = "Seccomp_filters:\t";
  const std::size_t at = status.find(field);
  if (at == std::string::npos) return -1;
  return std::atoi(status.c_str() + at + field.size());
}

// Reads to the end of the stream rather than by file size, which /proc reports as 0; if the file
// cannot be opened, the result is empty.
std::string ownStatus() {
  std::ifstream status("/proc/self/status");
  return {std::istreambuf_iterator<char>(status), {}};
}
