// Runs the built quorvel binary as a child process and captures what it does.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Threads that a sanitizer runtime adds to every process of its own.
#if defined(__SANITIZE_THREAD__)
inline constexpr int sanitizerThreads = 1;
#else
inline constexpr int sanitizerThreads = 0;
#endif

// True when the binaries reserve sanitizer shadow memory, which no address-space limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizerShadowMemory = true;
#else
inline constexpr bool sanitizerShadowMemory = false;
#endif

// True when the program runs under an emulator (a cross build), which cannot start it with an
// empty argument vector.
inline bool throughEmulator() { return sizeof(QUORVEL_EMULATOR) > 1; }

// Where the child's standard output goes. The non-blocking pipes have O_NONBLOCK set, as some
// parents hand them over: one whose reader starts late, one that is full when the child starts.
enum class Stdout {
  captured,
  devNull,
  devFull,
  closed,
  slowPipe,
  nonBlockingLate,
  nonBlockingFull,
  closedPipe,  // a pipe whose reader has closed it before the child starts
};

// A call that a parent's seccomp filter answers with `error` (0: success, without making it;
// -1: the process killed), as a container's profile or a launcher might; only when its first
// argument is `firstArgument`, where that is set.
struct ParentAnswer {
  long number = 0;
  std::optional<std::uint32_t> firstArgument;
  int error = 0;
};

struct RunOptions {
  Stdout stdoutMode = Stdout::captured;
  int processors = 0;      // when set, the child runs on only the first this many of ours
  bool emptyArgv = false;  // start it with argc 0
  std::optional<unsigned long> addressSpaceLimit;  // RLIMIT_AS in bytes
  bool failGetrandom = false;                      // the kernel answers every getrandom(2) with EIO
  bool refuseAffinity = false;     // and every sched_setaffinity(2) with EPERM (FreeBSD's ECAPMODE)
  int refuseThreads = 0;           // when set, every clone(2) and clone3(2) with it: no thread
  bool refuseConfinement = false;  // and prctl(PR_SET_SECCOMP) with EPERM: confinement refused
  std::string countOnlyAllowed;    // when set, stdout is only counted, not kept (see RunResult)
  bool allowCoreDumps = false;     // RLIMIT_CORE unlimited in the child
  std::string workingDirectory;    // where the child runs, when set
  int signalAfterOutput = 0;       // when set, this signal is sent once the first stdout bytes came
  bool ignoreSigpipe = false;      // the child starts with SIGPIPE ignored
  std::optional<unsigned long> lockedMemoryLimit;  // RLIMIT_MEMLOCK in bytes
  bool readLockedMemory = false;  // read the child's locked memory once the first bytes came
  bool readStatus = false;  // read the child's /proc/PID/status once the first bytes came (Linux)
  bool asNobody = false;    // when the tests run as root, run the child as nobody (uid 65534)
  std::optional<unsigned long> processLimit;  // RLIMIT_NPROC, set once the child's user is final
  // A parent's filter, in force before the child starts (Linux), with no_new_privs set for it.
  std::optional<std::vector<ParentAnswer>> parentFilter;
  bool readMaps = false;         // read the child's /proc/PID/maps once the first bytes came
  bool readSmaps = false;        // and its /proc/PID/smaps likewise
  bool readImpliesExec = false;  // start the child with READ_IMPLIES_EXEC in its personality
  int progressSeconds = 0;       // when set, RunResult::progress records every interval this long
  // With progressSeconds: the child is killed once the record shows a stall over this long
  // (tests/stall_rule.h): no byte, and its processor time standing still.
  int stallSeconds = 0;
  // Descriptors the child inherits open (on /dev/null), above its soft limit where need be.
  std::vector<int> inheritedDescriptors;
  bool readDescriptors = false;  // list the child's open descriptors once the first bytes came
};

// One interval of a run's progress, as the reader saw it.
struct RunProgress {
  long seconds = 0;       // since the child started, at the interval's end
  std::size_t bytes = 0;  // of stdout taken in the interval
  long processorMs = -1;  // the child's processor time so far; -1 when it cannot be told
};

struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when the child was killed by a signal
  int signal = 0;
  bool coreDumped = false;
  int maxThreads = 0;   // the most threads seen in the child while it ran
  std::string status;   // with readStatus: the child's /proc/PID/status
  std::string maps;     // with readMaps: the child's /proc/PID/maps
  std::string smaps;    // with readSmaps: the child's /proc/PID/smaps
  long lockedKib = -1;  // with readLockedMemory: the child's locked memory (Linux's VmLck)
  // With countOnlyAllowed: the bytes of stdout, and those of them outside the allowed set.
  std::size_t outBytes = 0;
  std::size_t outBytesNotAllowed = 0;
  std::vector<RunProgress> progress;  // with progressSeconds, the intervals in turn
  bool stalled = false;               // with stallSeconds: the child was killed for a stall
  std::vector<int> descriptors;       // with readDescriptors: the child's open ones (Linux)
};

// The number of threads of process `pid` (0 when it cannot be told).
int threadCount(pid_t pid);

// The bytes of address space this process has mapped (0 when it cannot be told).
std::size_t addressSpaceInUse();

// The bytes of memory free for a new process (Linux's MemAvailable, FreeBSD's free pages); 0
// when it cannot be told. In 64 bits, since a 32-bit size_t holds less than many machines have.
std::uint64_t freeMemory();

// The kibibytes of memory that process `pid` has locked (Linux's VmLck; on FreeBSD its
// user-wired map entries), or -1 when it cannot be told.
long lockedMemoryKib(pid_t pid);

// The processor time that process `pid` has used so far, in milliseconds; -1 when it cannot be
// told.
long processorMilliseconds(pid_t pid);

// Where the kernel writes core files (Linux's core_pattern, FreeBSD's kern.corefile).
std::string corePattern();

// Whether the child could be made to see getrandom(2) fail (seccomp is there and usable).
bool canFailGetrandom();

// The seccomp filters in force in this process (Linux's Seccomp_filters), or -1 when the
// kernel does not say (before 5.9, or another system).
int filtersInForce(const std::string& status);

// This process's /proc/self/status (Linux), or nothing.
std::string ownStatus();

// The quorvel the tests run, as an absolute path: a relative one (a cross build's, run from the
// folder that holds both binaries) is taken from the folder the tests started in.
const std::string& quorvelBinary();

// In the child, before its exec: what `options` asks of this system alone (Linux: a parent's
// filter, a personality); the child ends with 125 where that cannot be had.
void startAsTheSystemAllows(const RunOptions& options);

// Whether RLIMIT_NPROC binds threads as well as processes.
bool processLimitBindsThreads();

// The descriptors that process `pid` has open, in order (Linux's /proc/PID/fd; none elsewhere).
std::vector<int> openDescriptors(pid_t pid);

// RLIMIT_CORE and the like of process `pid`; false when they cannot be read.
bool limitOf(pid_t pid, int resource, rlimit* limit);

// A way for another process of the user into `pid`'s memory: its name, and an attempt that
// gives 0 on success, else the error.
struct ReadWay {
  const char* name;
  int (*attempt)(pid_t pid);
};

// This system's ways, a tracer's attach first: Linux has /proc/PID/mem and process_vm_readv too.
std::span<const ReadWay> readWays();

// The most ways any system has.
inline constexpr std::size_t mostReadWays = 3;

// Runs quorvel with `arguments`, waits for it and returns what it wrote and how it ended.
RunResult runQuorvel(const std::vector<std::string>& arguments, const RunOptions& options = {});
