// Linux's confinement: the allow-list and the steps that install it.
#include "platform/secret/sandbox_linux.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace {

#if QUORVEL_SANDBOX && defined(QUORVEL_HAS_ALLOW_LIST)
#define QUORVEL_SECCOMP 1
#endif

ConfinementResult refused(ConfinementStep step) { return {Confinement::failed, step}; }

// The requests that read the persona, in turn: asked; else set to PER_LINUX, which Flatpak's
// filter admits alone; else to PER_LINUX32, which systemd's LockPersonality=yes admits alone
// under Personality=x86. Setting one gives the one before it.
constexpr unsigned long personaRequests[] = {0xffffffff, PER_LINUX, PER_LINUX32};

// The kernel's answers from -maxErrno to -1 are errors. glibc's personality() returns them as
// they are on 32-bit x86, errno untouched, and -1 with errno elsewhere.
constexpr int maxErrno = 4095;

// The persona by the first request that `personality` admits, or -1. An answer in the error
// range is a refusal. One below -1 (32-bit x86's -errno) to a set request may yet have been the
// set made, over a persona that itself lies in that range (which only a parent sets on purpose):
// then a later set answers with the persona that request asked for, and no answer can be
// trusted. -1 itself is never a persona, since 0xffffffff only asks.
int readPersona(int (*personality)(unsigned long)) {
  bool setUnsure = false;
  unsigned long unsureRequest = 0;
  for (const unsigned long request : personaRequests) {
    const int persona = personality(request);
    if (persona < 0 && persona >= -maxErrno) {
      if (request != personaRequests[0] && persona != -1 && !setUnsure) {
        setUnsure = true;
        unsureRequest = request;
      }
      continue;
    }
    if (setUnsure && static_cast<unsigned long>(persona) == unsureRequest) return -1;
    return persona;
  }
  return -1;
}

}  // namespace

std::uint32_t refusalFor(std::string_view release) {
  // The leading numbers of "MAJOR.MINOR..."; anything unreadable counts as old.
  unsigned major = 0, minor = 0;
  std::size_t at = 0;
  const auto number = [&](unsigned& into) {
    const std::size_t start = at;
    while (at < release.size() && release[at] >= '0' && release[at] <= '9' && into < 10000) {
      into = into * 10 + static_cast<unsigned>(release[at++] - '0');
    }
    return at > start;
  };
  const bool read = number(major) && at < release.size() && release[at++] == '.' && number(minor);
  const bool killsProcess = read && (major > 4 || (major == 4 && minor >= 14));
  return killsProcess ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_TRAP;
}

ConfinementResult confineWithSeccomp(const SeccompCalls& calls, const SeccompProgram& list) {
  // Memory mapped before now (the heap, the program's data) is executable already, which no
  // filter undoes: refused rather than run so. A 64-bit exec clears the flag; on a 32-bit ABI a
  // persona that cannot be read may hold it.
  const int persona = readPersona(calls.personality);
  const bool execCleared = sizeof(void*) == 8;
  if (persona == -1 && !execCleared) return refused(ConfinementStep::unknownPersonality);
  if (persona != -1 && (persona & READ_IMPLIES_EXEC) != 0) {
    return refused(ConfinementStep::readImpliesExec);
  }
  // A kernel without seccomp answers EINVAL; a filter of a parent's that refuses prctl, anything.
  const int mode = calls.seccompMode();
  if (mode < 0 && errno != EINVAL) return refused(ConfinementStep::seccompMode);
  const bool parentFilters = mode > 0;
  // Every kernel that a static glibc runs on has no_new_privs (3.5): any failure is a refusal.
  // A parent may have set it already, and may refuse to have it set again.
  if (calls.newPrivilegesForbidden() != 1 && calls.forbidNewPrivileges() != 0) {
    return refused(ConfinementStep::noNewPrivileges);
  }
  if (!seccompProgramLoads(list)) return refused(ConfinementStep::allowList);
  // An inherited descriptor could still be asked whether it is ready (poll is admitted for any):
  // none is left. close_range may be missing (before 5.9) or refused.
  // Under a parent's filter, one by one: an allow-list older than close_range kills it, and
  // close is in every list.
  if (parentFilters || calls.closeRange() != 0) calls.closeEach();
  if (calls.install(list) != 0) {
    // EINVAL is a kernel without filters, or qemu-user, unless a parent's filter is in force;
    // prctl itself is never missing, so ENOSYS is always a filter's.
    if (!parentFilters && errno == EINVAL) return {Confinement::unavailable};
    return refused(ConfinementStep::filter);
  }
  if (!calls.inForce()) return refused(ConfinementStep::filterInForce);
  return {Confinement::confined, ConfinementStep::none, parentFilters};
}

namespace {

// The rules of the list, built in order: a call's number, then the tests on its arguments.
class Rules {
 public:
  // `number` gets `action` whatever its arguments.
  Rules& answer(long number, std::uint32_t action) {
    return add({static_cast<std::uint32_t>(number), action, {}, 0});
  }
  // `rule` as it is.
  Rules& add(const SeccompRule& rule) {
    if (count_ == mostRules) {
      overflowed_ = true;
      return *this;
    }
    rules_[count_++] = rule;
    return *this;
  }
  // `number` is allowed whatever its arguments.
  Rules& allow(long number) { return answer(number, SECCOMP_RET_ALLOW); }
  // The last call is allowed only when the low word of `argument`, masked, is one of `values`.
  Rules& where(int argument, std::uint32_t mask, std::initializer_list<std::uint32_t> values) {
    return test(argument, ArgumentWord::low, mask, values);
  }
  // The same, unmasked.
  Rules& where(int argument, std::initializer_list<std::uint32_t> values) {
    return where(argument, 0xffffffff, values);
  }
  // ...and only when its high word is 0 as well, as it is for a small number or a null pointer.
  Rules& andHighWordZero(int argument) {
    return test(argument, ArgumentWord::high, 0xffffffff, {0});
  }

  // The rules, or nothing when they outgrew their room.
  std::optional<std::span<const SeccompRule>> all() const {
    if (overflowed_) return std::nullopt;
    return std::span<const SeccompRule>(rules_, count_);
  }

 private:
  static constexpr std::size_t mostRules = 48;

  Rules& test(int argument, ArgumentWord word, std::uint32_t mask,
              std::initializer_list<std::uint32_t> values) {
    if (count_ == 0 || rules_[count_ - 1].testCount == mostRuleTests ||
        values.size() > mostTestValues) {
      overflowed_ = true;
      return *this;
    }
    SeccompRule& rule = rules_[count_ - 1];
    ArgumentTest& t = rule.tests[rule.testCount++];
    t.argument = argument;
    t.word = word;
    t.mask = mask;
    for (const std::uint32_t v : values) t.values[t.valueCount++] = v;
    return *this;
  }

  SeccompRule rules_[mostRules];
  std::size_t count_ = 0;
  bool overflowed_ = false;
};

// The flags with which glibc's pthread_create makes a thread: the same memory, descriptors,
// file-system view, semaphores and signal handlers, its own TLS, and its id cleared on exit.
constexpr std::uint32_t threadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SYSVSEM |
                                      CLONE_SIGHAND | CLONE_THREAD | CLONE_SETTLS |
                                      CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;

// A futex operation with its private flag, without the clock flag (a timed wait's clock, which
// reaches nothing).
constexpr std::uint32_t futexCommand = ~std::uint32_t{FUTEX_CLOCK_REALTIME};

// The sign bit of a clock id: negative ids name another process's or thread's processor time,
// or a clock device by descriptor.
constexpr std::uint32_t clockIdSign = 0x80000000;

// x32 calls arrive with AUDIT_ARCH_X86_64 and this bit in their number.
#if defined(__x86_64__)
constexpr std::uint32_t x32Bit = 0x40000000;
#else
constexpr std::uint32_t x32Bit = 0;
#endif

#if QUORVEL_SECCOMP
// Through syscall, since a static glibc before 2.34 has no wrapper.
int closeRange() { return static_cast<int>(syscall(SYS_close_range, 3, ~0U, 0)); }

// The most descriptors closed one by one: fs.nr_open's default, above which no descriptor lies
// unless an administrator raised it; reading /proc/self/fd instead would be reading a file.
constexpr rlim_t mostDescriptors = rlim_t{1} << 20;

// Every descriptor from 3 up to the larger of the descriptor limits: one may lie above the soft
// limit, opened before it was lowered. A closed one answers EBADF, which is nothing to do.
void closeEach() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) limit = {mostDescriptors, mostDescriptors};
  const rlim_t most = std::min(std::max(limit.rlim_cur, limit.rlim_max), mostDescriptors);
  for (rlim_t fd = 3; fd < most; ++fd) close(static_cast<int>(fd));
}

// personality(2), as the seam takes it.
int setPersonality(unsigned long persona) { return personality(persona); }

int seccompMode() { return prctl(PR_GET_SECCOMP, 0, 0, 0, 0); }
int newPrivilegesForbidden() { return prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0); }
int forbidNewPrivileges() { return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0); }

// Through prctl, not seccomp(2), which systemd's SystemCallFilter=@system-service kills: the
// same install, with no flags. qemu-user answers it EINVAL.
int install(const SeccompProgram& list) {
  const sock_fprog program{static_cast<unsigned short>(list.length),
                           const_cast<sock_filter*>(list.code)};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}

// The release of the running kernel, or nothing.
std::string_view kernelRelease() {
  static utsname names;
  return uname(&names) == 0 ? std::string_view(names.release) : std::string_view();
}

bool inForce() { return syscall(SYS_getppid) == -1 && errno == probeAnswer; }
#endif

}  // namespace

// Each call below is admitted with what it can reach, against what the program needs of it.
SeccompProgram allowList(std::uint32_t refusal, std::span<const SeccompRule> more) {
#if defined(QUORVEL_HAS_ALLOW_LIST)
  Rules list;
  // futexWait, futexWake and glibc's locks need waits and wakes, private ones only: a private
  // word is found by this process's address, so no other process can share it. Refused: the
  // shared forms, whose word is found by its page, which a file mapped by another process may
  // back (the program joins no thread, a wait that glibc makes shared); and the priority-inheriting
  // ones, which name an owner by thread id and so reach another task.
  const auto waitsAndWakes = [&list](long futex) {
    list.allow(futex).where(
        1, futexCommand,
        {FUTEX_WAIT_PRIVATE, FUTEX_WAKE_PRIVATE, FUTEX_REQUEUE_PRIVATE, FUTEX_CMP_REQUEUE_PRIVATE,
         FUTEX_WAKE_OP_PRIVATE, FUTEX_WAIT_BITSET_PRIVATE, FUTEX_WAKE_BITSET_PRIVATE});
  };
  waitsAndWakes(SYS_futex);
#if defined(SYS_futex_time64)
  waitsAndWakes(SYS_futex_time64);  // futexWait with a timeout on 32-bit ABIs
#endif
  // currentProcessor (sched_getcpu), where glibc has neither rseq nor the vDSO for it: writes
  // two numbers into this process's memory.
  list.allow(SYS_getcpu);
  // The workers' random bytes (kernelRandomBytes): reaches only the kernel's generator, with any
  // flags.
  list.allow(SYS_getrandom);
  // readClock and processTime, where the vDSO does not serve them: the clocks with a fixed id.
  // Refused: negative ids, which read another process's processor time or a clock device.
  list.allow(SYS_clock_gettime).where(0, clockIdSign, {0});
#if defined(SYS_clock_gettime64)
  list.allow(SYS_clock_gettime64).where(0, clockIdSign, {0});
#endif
  // writeReply and a worker's failure line (writeFully's writev), and glibc's last words: to
  // standard output or error only.
  list.allow(SYS_writev).where(0, {STDOUT_FILENO, STDERR_FILENO}).andHighWordZero(0);
  list.allow(SYS_write).where(0, {STDOUT_FILENO, STDERR_FILENO}).andHighWordZero(0);
  // writeFully's wait while a non-blocking standard output is full. The descriptors are in
  // memory, beyond a filter's reach, so any is admitted: every one from 3 up was closed before
  // the filter, which leaves standard input, output and error, each only asked whether ready.
  list.allow(SYS_poll);
#if defined(SYS_ppoll)
  list.allow(SYS_ppoll);
#endif
#if defined(SYS_ppoll_time64)
  list.allow(SYS_ppoll_time64);
#endif
  // Memory: the text and the workers' pages (ByteBuffer), the thread stacks and their guard
  // pages (pthread_create), malloc. Anonymous only, so no descriptor is read or written through
  // a mapping, and never executable.
#if defined(SYS_mmap2)
  const long mapCall = SYS_mmap2;
#else
  const long mapCall = SYS_mmap;
#endif
  list.allow(mapCall).where(2, PROT_EXEC, {0}).where(3, MAP_ANONYMOUS, {MAP_ANONYMOUS});
  // A stack's guard page made usable, by glibc; its own pages only, never executable.
  list.allow(SYS_mprotect).where(2, PROT_EXEC, {0});
  // Unmapping and the heap's end: this process's memory only.
  list.allow(SYS_munmap);
  list.allow(SYS_brk);
  // The advice given: pages given back by glibc's free and by a thread's end (DONTNEED), huge
  // pages for a long text (HUGEPAGE), the secret left out of cores (DONTDUMP), and a long text
  // made at once (POPULATE_WRITE). Refused: every other, among them those that reach the
  // machine's pages (HWPOISON, SOFT_OFFLINE) or push this one's out (PAGEOUT).
#if defined(MADV_POPULATE_WRITE)
  list.allow(SYS_madvise)
      .where(2, {MADV_DONTNEED, MADV_HUGEPAGE, MADV_DONTDUMP, MADV_POPULATE_WRITE});
#else
  list.allow(SYS_madvise).where(2, {MADV_DONTNEED, MADV_HUGEPAGE, MADV_DONTDUMP});
#endif
  // Locking the secret's pages: this process's own, within its limit.
  list.allow(SYS_mlock);
  // startDetachedThread: pthread_create's threads with exactly its flags, so never a process
  // and never a namespace of its own. clone3 answers ENOSYS, so that glibc falls back on
  // clone, whose flags can be read.
  list.allow(SYS_clone).where(0, {threadFlags});
  list.answer(SYS_clone3, SECCOMP_RET_ERRNO | ENOSYS);
  // A new thread, in glibc: its own robust-lock list and restartable sequences.
  list.allow(SYS_set_robust_list);
  list.allow(SYS_rseq);
  // pthread_create blocks this thread's signals while it makes one; the first installs
  // glibc's setxid handler. This process's signals only.
  list.allow(SYS_rt_sigprocmask);
  list.allow(SYS_rt_sigaction);
  list.allow(SYS_rt_sigreturn);
#if defined(SYS_sigreturn)
  list.allow(SYS_sigreturn);
#endif
  list.allow(SYS_restart_syscall);  // a wait resumed after SIGSTOP and SIGCONT
  // keepToProcessor on two processors: pinToProcessor and unpinFromProcessor, for the calling
  // thread (0) only. Refused: any other thread or process, which root could move.
  list.allow(SYS_sched_setaffinity).where(0, {0});
  // glibc's getrlimit: this process's limits (0), read, never set.
  list.allow(SYS_prlimit64).where(0, {0}).where(2, {0}).andHighWordZero(2);
  list.allow(SYS_exit_group);
  list.allow(SYS_exit);
  // std::terminate, and glibc's fatal errors after their line on standard error, end in abort,
  // whose raise sends SIGABRT to this thread by tgkill(getpid(), gettid()). Only SIGABRT, and
  // only to this process's threads (the kernel checks that the thread is the process's), so
  // that every such path ends by SIGABRT, as a signal would, not by SIGSYS.
  list.allow(SYS_getpid);
  list.allow(SYS_gettid);
  list.allow(SYS_tgkill).where(0, {static_cast<std::uint32_t>(getpid())}).where(2, {SIGABRT});
  // The hand-off's sleep fence for a long password (processFence): registering the process
  // for the expedited private fence, and the fence itself, which reaches only this process's
  // threads. Refused: every other command, among them the global ones that reach every
  // process's processors, and any flags.
  list.allow(SYS_membarrier)
      .where(0, {MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, MEMBARRIER_CMD_PRIVATE_EXPEDITED})
      .where(1, {0});
  // The probe that shows the list in force (inForce).
  list.answer(SYS_getppid, SECCOMP_RET_ERRNO | probeAnswer);
  for (const SeccompRule& rule : more) list.add(rule);
  // Rules cut short would refuse what the program needs: no program at all, which never loads.
  const auto rules = list.all();
  return rules ? buildSeccompProgram(*rules, allowListArch, x32Bit, refusal) : SeccompProgram{};
#else
  (void)refusal;
  (void)more;
  return {};
#endif
}

ConfinementResult confineProcess() {
#if QUORVEL_SECCOMP
  return confineWithSeccomp({setPersonality, seccompMode, newPrivilegesForbidden,
                             forbidNewPrivileges, closeRange, closeEach, install, inForce},
                            allowList(refusalFor(kernelRelease())));
#else
  // Unconfined, but a parent's filter still decides what may be called (no pinning under one).
  return {Confinement::unavailable, ConfinementStep::none, prctl(PR_GET_SECCOMP, 0, 0, 0, 0) > 0};
#endif
}
