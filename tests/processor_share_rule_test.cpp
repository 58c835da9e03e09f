#include "platform/processor_share_rule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct Span {
  int wallMilliseconds, ranMilliseconds;  // ran < 0: unknown
};

struct Case {
  std::string what;
  std::vector<Span> spans;  // given in turn to a new rule
  bool leave;               // the answer after the last
  int nextSpanMilliseconds;
};

TEST(ProcessorShareRule, LeavesASharedProcessorAndLooksLessOftenWhereMovingDidNotHelp) {
  const Case cases[] = {
      {"a processor of its own", {{5, 5}}, false, 5},
      {"3/4 of the span is not shared", {{8, 6}}, false, 5},
      {"under 3/4 is shared", {{8, 5}}, true, 5},
      {"half of it: shared with one busy neighbour", {{5, 2}}, true, 5},
      {"shared again after a move: the next span doubles", {{5, 2}, {5, 2}}, true, 10},
      {"and doubles on", {{5, 2}, {5, 2}, {10, 4}, {20, 9}}, true, 40},
      {"up to 80 ms", {{5, 2}, {5, 2}, {10, 4}, {20, 9}, {40, 15}, {80, 30}}, true, 80},
      {"a span of its own starts again from 5 ms", {{5, 2}, {5, 2}, {10, 4}, {10, 10}}, false, 5},
      {"unknown time never moves", {{5, -1}}, false, 5},
      {"unknown time leaves the span as it was", {{5, 2}, {5, 2}, {10, -1}}, false, 10},
      {"no wall time", {{0, 0}}, false, 5},
  };
  for (const Case& c : cases) {
    ProcessorShareRule rule;
    bool leave = false;
    for (const Span& s : c.spans) {
      leave = rule.shouldLeave(milliseconds(s.wallMilliseconds), milliseconds(s.ranMilliseconds));
    }
    EXPECT_EQ(leave, c.leave) << c.what;
    EXPECT_EQ(rule.span(), milliseconds(c.nextSpanMilliseconds)) << c.what;
  }
}

}  // namespace
