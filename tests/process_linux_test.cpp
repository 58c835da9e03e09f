// The program run on Linux alone: an empty argument vector, confinement as its status shows it,
// under parents' filters, and its mappings. FreeBSD's own are in tests/freebsd_guest_checks.sh.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/handoff/processor_count.h"
#include "tests/expected_replies.h"
#include "tests/pool_text.h"
#include "tests/process_runner.h"

namespace {

// FreeBSD's execve refuses an empty argument vector.
TEST(Process, EmptyArgumentVectorActsAsNoArguments) {
  if (throughEmulator()) GTEST_SKIP() << "an emulator cannot pass an empty argument vector";
  RunOptions options;
  options.emptyArgv = true;
  const RunResult run = runQuorvel({"ignored"}, options);
  EXPECT_EQ(run.out, expected::noLength + "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

// Once started, quorvel confines itself: while it writes, on all processors and on two (where
// it pins threads), its status shows a filter of its own, one more than its parent had, and no
// new privileges. qemu-user cannot install a filter, and the program runs on without.
TEST(Process, ARunningQuorvelIsConfined) {
  if (!QUORVEL_SANDBOX) GTEST_SKIP() << "skipped: this build does not confine the program";
  const int ours = filtersInForce(ownStatus());
  for (const int processors : {0, 2}) {
    RunOptions options;
    options.processors = processors;
    options.readStatus = true;
    options.countOnlyAllowed = expected::fullPool + "\n";
    const RunResult run = runQuorvel({"10000000"}, options);
    EXPECT_EQ(run.exitStatus, 0) << processors << " processors: " << run.err;
    EXPECT_EQ(run.outBytes, 10000001u) << processors << " processors";
    if (throughEmulator()) {
      EXPECT_EQ(filtersInForce(run.status), ours) << run.status;
      continue;
    }
    EXPECT_NE(run.status.find("Seccomp:\t2\n"), std::string::npos) << run.status;
    EXPECT_NE(run.status.find("NoNewPrivs:\t1\n"), std::string::npos) << run.status;
    if (ours >= 0) {
      EXPECT_EQ(filtersInForce(run.status), ours + 1) << run.status;
    }
  }
}

// Under a parent's filter, as containers and launchers run it, quorvel either confines itself
// with a filter of its own, or stops and says which step was refused: never a password from an
// unconfined process.
TEST(Process, UnderAParentsFilterItIsConfinedOrStops) {
  if (!QUORVEL_SANDBOX || throughEmulator()) {
    GTEST_SKIP() << "skipped: no confinement here (an emulator, or a build without)";
  }
  if (!canFailGetrandom()) GTEST_SKIP() << "skipped: seccomp cannot refuse calls here";
  const int ours = filtersInForce(ownStatus());
  struct Case {
    const char* what;
    std::vector<ParentAnswer> answers;
    std::string complaint;  // empty: confined, and a password
  };
  const std::string installing = expected::confinementCallRefused("installing its seccomp filter");
  constexpr int killed = -1;  // the parent's filter kills the process for the call
  // On a 32-bit ABI a persona that cannot be read may make readable memory executable.
  const std::string unknownPersona =
      sizeof(void*) == 8 ? ""
                         : expected::notConfined(
                               "its personality could not be read, so readable memory may be "
                               "executable; let the sandbox around quorvel allow "
                               "personality(0xffffffff)");
  const Case cases[] = {
      {"a filter that answers nothing of ours", {{SYS_getppid + 1000, {}, EPERM}}, ""},
      {"seccomp(2) kills, as systemd's @system-service does", {{SYS_seccomp, {}, killed}}, ""},
      {"installing refused", {{SYS_prctl, PR_SET_SECCOMP, EPERM}}, installing},
      {"installing refused, EACCES", {{SYS_prctl, PR_SET_SECCOMP, EACCES}}, installing},
      {"installing answers EINVAL", {{SYS_prctl, PR_SET_SECCOMP, EINVAL}}, installing},
      {"installing answers ENOSYS", {{SYS_prctl, PR_SET_SECCOMP, ENOSYS}}, installing},
      {"installing answers 0 and installs nothing",
       {{SYS_prctl, PR_SET_SECCOMP, 0}},
       expected::notConfined("its seccomp filter is not in force, though installing it succeeded")},
      {"PR_SET_NO_NEW_PRIVS refused, already set", {{SYS_prctl, PR_SET_NO_NEW_PRIVS, EPERM}}, ""},
      {"PR_SET_NO_NEW_PRIVS ENOSYS, already set", {{SYS_prctl, PR_SET_NO_NEW_PRIVS, ENOSYS}}, ""},
      {"only PR_SET_DUMPABLE refused", {{SYS_prctl, PR_SET_DUMPABLE, EPERM}}, ""},
      {"reading the personality refused, as Flatpak does",
       {{SYS_personality, 0xffffffff, EPERM}},
       ""},
      {"the personality refused altogether", {{SYS_personality, {}, EPERM}}, unknownPersona},
      {"the personality admitted only as PER_LINUX32, as systemd's Personality=x86 with "
       "LockPersonality=yes does",
       {{SYS_personality, 0xffffffff, EPERM}, {SYS_personality, PER_LINUX, EPERM}},
       ""},
      {"every prctl EINVAL, as a kernel without seccomp answers some",
       {{SYS_prctl, {}, EINVAL}},
       expected::confinementCallRefused("prctl(PR_SET_NO_NEW_PRIVS)")},
      {"PR_GET_SECCOMP 0 and installing ENOSYS",
       {{SYS_prctl, PR_GET_SECCOMP, 0}, {SYS_prctl, PR_SET_SECCOMP, ENOSYS}},
       installing},
      {"every prctl ENOSYS",
       {{SYS_prctl, {}, ENOSYS}},
       expected::confinementCallRefused("prctl(PR_GET_SECCOMP)")},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.parentFilter = c.answers;
    options.readStatus = true;
    const RunResult run = runQuorvel({"1000000", "-s"}, options);
    if (c.complaint.empty()) {
      EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << run.err;
      EXPECT_EQ(run.out.size(), 1000001u) << c.what;
      EXPECT_EQ(run.err, "") << c.what;
      // The parent's (one for each answer to a call already answered), and quorvel's own.
      int parents = 0;
      for (const ParentAnswer& a : c.answers) {
        parents = std::max<int>(
            parents, std::count_if(c.answers.begin(), c.answers.end(),
                                   [&](const ParentAnswer& b) { return b.number == a.number; }));
      }
      if (ours >= 0) {
        EXPECT_EQ(filtersInForce(run.status), ours + parents + 1) << c.what << run.status;
      }
    } else {
      EXPECT_EQ(run.exitStatus, expected::notConfinedStatus) << c.what;
      EXPECT_EQ(run.out, "") << c.what;
      EXPECT_EQ(run.err, c.complaint + "\n") << c.what;
    }
  }
  // A parent's filter that kills a call of confining ends quorvel there, as any program.
  RunOptions killing;
  killing.parentFilter = std::vector<ParentAnswer>{{SYS_getppid, {}, killed}};
  const RunResult run = runQuorvel({"16"}, killing);
  EXPECT_EQ(run.signal, SIGSYS);
  EXPECT_EQ(run.out, "");
}

// No memory is both writable and executable: the workers' stacks and the password's pages
// included. A parent that asks for readable memory to be executable (READ_IMPLIES_EXEC, which a
// 32-bit exec keeps) gets the complaint, and no password.
TEST(Process, NoMemoryIsWritableAndExecutable) {
  if (throughEmulator()) GTEST_SKIP() << "skipped: an emulator's own mappings";
  RunOptions options;
  options.readMaps = true;
  options.countOnlyAllowed = expected::fullPool + "\n";
  const RunResult run = runQuorvel({"10000000"}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.outBytes, 10000001u);
  ASSERT_FALSE(run.maps.empty());
  std::istringstream lines(run.maps);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    EXPECT_FALSE(permissions.size() >= 3 && permissions[1] == 'w' && permissions[2] == 'x') << line;
  }
  RunOptions executable;
  executable.readImpliesExec = true;
  executable.readMaps = true;
  const RunResult refused = runQuorvel({"10000000"}, executable);
  if (!QUORVEL_SANDBOX || sizeof(void*) == 8) {
    // A 64-bit exec clears it; a build without confinement does not look.
    EXPECT_EQ(refused.exitStatus, 0) << refused.err;
  } else {
    EXPECT_EQ(refused.exitStatus, expected::notConfinedStatus);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, expected::notConfined("its personality makes readable memory "
                                                 "executable (READ_IMPLIES_EXEC); start it "
                                                 "without") +
                               "\n");
  }
}

// Descriptors that the parent left open, above its soft limit too, are closed before the filter
// goes in (poll is admitted on any descriptor, so an open one could still be asked about):
// by close_range, or one by one where a parent's filter refuses it.
TEST(Process, InheritedDescriptorsAreClosedOnceConfined) {
  if (!QUORVEL_SANDBOX || throughEmulator()) {
    GTEST_SKIP() << "skipped: no confinement here (an emulator, or a build without)";
  }
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // One above the soft limit where the hard limit leaves room for it.
  std::vector<int> inherited = {3, 200};
  if (limit.rlim_max > limit.rlim_cur + 10)
    inherited.push_back(static_cast<int>(limit.rlim_cur) + 5);
  struct Case {
    const char* what;
    std::optional<std::vector<ParentAnswer>> parentFilter;
  };
  const Case cases[] = {
      {"close_range", std::nullopt},
      {"close_range refused, ENOSYS", std::vector<ParentAnswer>{{SYS_close_range, {}, ENOSYS}}},
      {"close_range refused, EPERM", std::vector<ParentAnswer>{{SYS_close_range, {}, EPERM}}},
      // An allow-list older than close_range (systemd's before it listed the call) kills it.
      {"close_range killed", std::vector<ParentAnswer>{{SYS_close_range, {}, -1}}},
  };
  for (const Case& c : cases) {
    if (c.parentFilter && !canFailGetrandom()) continue;  // no parent's filter to be had here
    RunOptions options;
    options.inheritedDescriptors = inherited;
    options.readDescriptors = true;
    options.parentFilter = c.parentFilter;
    options.countOnlyAllowed = expected::fullPool + "\n";
    const RunResult run = runQuorvel({"10000000"}, options);
    EXPECT_EQ(run.signal, 0) << c.what;
    EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.outBytes, 10000001u) << c.what;
    ASSERT_FALSE(run.descriptors.empty()) << c.what;
    EXPECT_LT(run.descriptors.back(), 3)
        << c.what << ": " << testing::PrintToString(run.descriptors);
  }
}

// Under a parent's filter that kills a call no password needs, quorvel never makes it, on any
// count of processors: a whole password, not SIGSYS. systemd's SystemCallFilter= with
// ~@resources kills sched_setaffinity (the pinning on two processors); a filter may as well kill
// membarrier (the hand-off's sleep fence, beyond a window of chunks).
TEST(Process, UnderAParentsFilterItMakesNoCallAPasswordDoesNotNeed) {
  if (!canFailGetrandom()) GTEST_SKIP() << "skipped: seccomp cannot refuse calls here";
  constexpr int killed = -1;
  const std::pair<const char*, long> calls[] = {{"sched_setaffinity", SYS_sched_setaffinity},
                                                {"membarrier", SYS_membarrier}};
  for (const auto& [name, number] : calls) {
    for (const int processors : {1, 2, 3}) {
      if (processors > usableProcessorCount()) continue;
      RunOptions options;
      options.processors = processors;
      options.parentFilter = std::vector<ParentAnswer>{{number, {}, killed}};
      options.countOnlyAllowed = expected::fullPool + "\n";
      const RunResult run = runQuorvel({"1000000"}, options);
      const std::string what =
          std::string(name) + " killed, " + std::to_string(processors) + " processors";
      EXPECT_EQ(run.signal, 0) << what;
      EXPECT_EQ(run.exitStatus, 0) << what << ": " << run.err;
      EXPECT_EQ(run.outBytes, 1000001u) << what;
      EXPECT_EQ(run.outBytesNotAllowed, 0u) << what;
    }
  }
}

// One mapping of /proc/PID/smaps: where it is and whether its VmFlags hold "dd"
// (MADV_DONTDUMP).
struct Mapping {
  std::uint64_t start = 0, end = 0;
  bool dontDump = false;
  std::string name;
};

// The mappings that `smaps` lists, in order.
std::vector<Mapping> smapsMappings(const std::string& smaps) {
  std::vector<Mapping> mappings;
  std::istringstream lines(smaps);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t dash = line.find('-'), blank = line.find(' ');
    if (dash != std::string::npos && blank != std::string::npos && dash < blank &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      Mapping m;
      m.start = std::stoull(line.substr(0, dash), nullptr, 16);
      m.end = std::stoull(line.substr(dash + 1, blank - dash - 1), nullptr, 16);
      const std::size_t name = line.find_first_of("/[");
      if (name != std::string::npos) m.name = line.substr(name);
      mappings.push_back(m);
    } else if (line.starts_with("VmFlags:") && !mappings.empty()) {
      mappings.back().dontDump = (line + " ").find(" dd ") != std::string::npos;
    }
  }
  return mappings;
}

// The pages that hold the secret are left out of core files (MADV_DONTDUMP), whatever else
// keeps core files away: while quorvel writes 10^7 characters, its smaps shows "dd" on mappings
// side by side that hold the whole text (huge pages split it), and on at least as much again as
// the workers' secrets and a page of slots take; its program's own mappings go without.
TEST(Process, TheSecretsPagesAreLeftOutOfCoreFiles) {
  if (!std::ifstream("/proc/self/smaps")) GTEST_SKIP() << "skipped: no /proc/PID/smaps here";
  if (throughEmulator()) GTEST_SKIP() << "skipped: the emulator's own mappings stand between";
  const std::size_t length = 10000000;
  RunOptions options;
  options.readSmaps = true;
  options.countOnlyAllowed = expected::fullPool + "\n";
  const RunResult run = runQuorvel({std::to_string(length)}, options);
  ASSERT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.outBytes, length + 1);
  const std::vector<Mapping> mappings = smapsMappings(run.smaps);
  ASSERT_FALSE(mappings.empty()) << run.smaps;
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t secrets = static_cast<std::size_t>(4288L * usableProcessorCount() + page);
  std::uint64_t leftOut = 0, together = 0, largestLeftOut = 0, runEnd = 0;
  bool programMapped = false, programLeftOut = false;
  for (const Mapping& m : mappings) {
    if (m.dontDump) {
      leftOut += m.end - m.start;
      together = (m.start == runEnd ? together : 0) + (m.end - m.start);
      runEnd = m.end;
      largestLeftOut = std::max(largestLeftOut, together);
    }
    if (m.name == quorvelBinary()) programMapped = true, programLeftOut |= m.dontDump;
  }
  EXPECT_GE(largestLeftOut, length) << run.smaps;
  EXPECT_GE(leftOut, length + secrets) << run.smaps;
  EXPECT_TRUE(programMapped) << run.smaps;
  EXPECT_FALSE(programLeftOut) << run.smaps;
}

}  // namespace
