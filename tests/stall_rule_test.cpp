// The largest-length test's rule for a stall, from a table of records.
#include "tests/stall_rule.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <vector>

namespace {

// A record of `seconds` in intervals of ten: processor time from `startMs` rising by `msPerTen`
// an interval (-1: it cannot be told), and `bytes` taken in the intervals that `bytesAt` names.
std::vector<RunProgress> record(long seconds, long startMs, long msPerTen,
                                std::vector<long> bytesAt = {}) {
  std::vector<RunProgress> intervals;
  for (long at = 10, ms = startMs; at <= seconds; at += 10) {
    ms += msPerTen;
    const bool bytes = std::find(bytesAt.begin(), bytesAt.end(), at) != bytesAt.end();
    intervals.push_back({at, bytes ? std::size_t{65536} : 0, msPerTen < 0 ? -1 : ms});
  }
  return intervals;
}

// Joins two records, the second's seconds and processor time going on from the first's.
std::vector<RunProgress> then(std::vector<RunProgress> first, std::vector<RunProgress> second) {
  const RunProgress last = first.back();
  for (RunProgress p : second) {
    p.seconds += last.seconds;
    if (p.processorMs >= 0 && last.processorMs >= 0) p.processorMs += last.processorMs;
    first.push_back(p);
  }
  return first;
}

TEST(StallRule, ProcessorTimeRisingIsProgressAndStandingStillIsAStall) {
  const long window = 300;
  struct Case {
    const char* what;
    std::vector<RunProgress> record;
    bool stall;
  };
  const Case cases[] = {
      {"shorter than the window, nothing gained", record(290, 0, 0), false},
      {"the window without a byte or processor time", record(300, 0, 0), true},
      {"as in an emulated FreeBSD/i386 guest on a busy host: 1.95 s per 10 s, no byte for 3142 s",
       record(3140, 0, 1950), false},
      {"a busy machine's share: 0.2 s per 10 s, no byte for 1200 s", record(1200, 0, 200), false},
      {"sleeping with a wake now and then: 50 ms per 10 s", record(600, 0, 50), true},
      {"working, then parked for the window", then(record(400, 0, 5000), record(300, 0, 0)), true},
      {"working, then parked for less than the window",
       then(record(400, 0, 5000), record(290, 0, 0)), false},
      {"parked, then working again", then(record(400, 0, 0), record(20, 0, 3000)), false},
      {"bytes in the last interval, nothing gained", record(600, 0, 0, {600}), false},
      {"bytes before the window only, nothing gained since", record(600, 0, 0, {290}), true},
      {"processor time that cannot be told, no byte", record(300, 0, -1), true},
      {"processor time that cannot be told, bytes coming", record(300, 0, -1, {300}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(stalled(c.record, window), c.stall) << c.what;
}

}  // namespace

namespace {

// The record's processor time is the child's own: a child that has used 300 ms of processor
// time reads as at least that, less the clock's tick, and one that has used none reads as little.
TEST(ChildProcessorTime, IsTheChildsOwn) {
  for (const long workMs : {0L, 300L}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      timespec used{};
      do {
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
      } while (used.tv_sec * 1000 + used.tv_nsec / 1000000 < workMs);
      const char done = 1;
      if (write(ready[1], &done, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    const long seen = processorMilliseconds(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_GE(seen, workMs - 20) << "a child that worked " << workMs << " ms";
    EXPECT_LT(seen, workMs + 200) << "a child that worked " << workMs << " ms";
  }
}

}  // namespace
