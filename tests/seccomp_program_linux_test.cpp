#include "platform/secret/seccomp_program.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/seccomp_run_linux.h"

namespace {

constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
constexpr std::uint32_t refusal = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;

// A rule for `number` with `tests`.
SeccompRule rule(std::uint32_t number, std::uint32_t action, std::vector<ArgumentTest> tests = {}) {
  SeccompRule r;
  r.number = number;
  r.action = action;
  for (const ArgumentTest& t : tests) r.tests[r.testCount++] = t;
  return r;
}

// A test that argument `argument`'s low word, masked, is one of `values`.
ArgumentTest where(int argument, std::uint32_t mask, std::vector<std::uint32_t> values) {
  ArgumentTest t;
  t.argument = argument;
  t.mask = mask;
  for (const std::uint32_t v : values) t.values[t.valueCount++] = v;
  return t;
}

// What `rules` say of `call`, read straight from them.
std::uint32_t expectedAction(const std::vector<SeccompRule>& rules, const seccomp_data& call) {
  if (call.arch != arch) return refusal;
  for (const SeccompRule& r : rules) {
    if (static_cast<std::uint32_t>(call.nr) != r.number) continue;
    for (std::size_t t = 0; t < r.testCount; ++t) {
      const ArgumentTest& test = r.tests[t];
      const std::uint64_t arg = call.args[test.argument];
      const auto word =
          static_cast<std::uint32_t>(test.word == ArgumentWord::low ? arg : arg >> 32);
      bool passed = false;
      for (std::size_t v = 0; v < test.valueCount; ++v) {
        passed = passed || (word & test.mask) == test.values[v];
      }
      if (!passed) return refusal;
    }
    return r.action;
  }
  return refusal;
}

// Every number around every rule's, with arguments that pass and fail each test, gets from
// the program what the rules say, however many rules there are: the search finds each number
// and no other, whichever half it falls in.
TEST(SeccompProgram, AnswersEveryCallAsItsRulesSay) {
  for (std::size_t count : {1u, 2u, 4u, 5u, 9u, 17u, 40u}) {
    std::vector<SeccompRule> rules;
    for (std::size_t k = 0; k < count; ++k) {
      const auto number = static_cast<std::uint32_t>(3 * k + 1);  // gaps between them
      if (k % 3 == 0) {
        rules.push_back(rule(number, allow));
      } else if (k % 3 == 1) {
        rules.push_back(rule(number, allow, {where(0, 0xffffffff, {1, 2}), where(2, 4, {0})}));
      } else {
        rules.push_back(rule(number, SECCOMP_RET_ERRNO | 38));
      }
    }
    const SeccompProgram program = buildSeccompProgram(rules, arch, 0x40000000, refusal);
    ASSERT_TRUE(seccompProgramLoads(program)) << count << " rules";
    const std::uint64_t arguments[][3] = {{1, 0, 0}, {2, 0, 3}, {3, 0, 0}, {1, 0, 4}, {2, 0, 5}};
    for (std::uint32_t number = 0; number <= 3 * count + 2; ++number) {
      for (const auto& a : arguments) {
        seccomp_data call{};
        call.nr = static_cast<int>(number);
        call.arch = arch;
        call.args[0] = a[0];
        call.args[2] = a[2];
        EXPECT_EQ(run(program, call), expectedAction(rules, call))
            << count << " rules, call " << number << " with " << a[0] << ", " << a[2];
      }
    }
    seccomp_data foreign{};
    foreign.nr = 1;
    foreign.arch = AUDIT_ARCH_I386;
    EXPECT_EQ(run(program, foreign), refusal);
    seccomp_data x32{};
    x32.nr = 0x40000000 | 1;
    x32.arch = arch;
    EXPECT_EQ(run(program, x32), refusal);
  }
}

// A program that does not fit is empty: one whose jump would cross more than 255 instructions,
// one that outgrows its room, one with a number twice or a test without values. Never one cut
// short, which could allow what its end refuses.
TEST(SeccompProgram, OneThatDoesNotFitIsEmpty) {
  const ArgumentTest wide = where(1, 0xffffffff, {1, 2, 3, 4, 5, 6, 7, 8});
  // Each rule takes about 40 instructions: 8 make halves of over 255.
  std::vector<SeccompRule> far;
  for (std::uint32_t k = 0; k < 16; ++k) far.push_back(rule(k, allow, {wide, wide, wide, wide}));
  std::vector<SeccompRule> nearby(far.begin(), far.begin() + 4);
  EXPECT_GT(buildSeccompProgram(nearby, arch, 0, refusal).length, 0u);
  EXPECT_EQ(buildSeccompProgram(far, arch, 0, refusal).length, 0u);

  std::vector<SeccompRule> tooMany;
  for (std::uint32_t k = 0; k < 200; ++k) tooMany.push_back(rule(k, allow));
  EXPECT_EQ(buildSeccompProgram(tooMany, arch, 0, refusal).length, 0u);

  const std::vector<SeccompRule> twice = {rule(5, allow), rule(5, refusal)};
  EXPECT_EQ(buildSeccompProgram(twice, arch, 0, refusal).length, 0u);

  ArgumentTest none;
  const std::vector<SeccompRule> valueless = {rule(5, allow, {none})};
  EXPECT_EQ(buildSeccompProgram(valueless, arch, 0, refusal).length, 0u);
}

// The architecture's test, the second instruction, jumps to the refusal at the end, and a jump
// crosses at most 255 instructions: no program is longer than 258, however many rules and tests
// it is given, so the buffer's room beyond that is never used; one longer is empty.
TEST(SeccompProgram, NoneIsLongerThanAJumpReaches) {
  constexpr std::size_t longestProgram = 2 + 255 + 1;
  const ArgumentTest narrow = where(1, 0xffffffff, {1, 2});
  std::size_t longest = 0;
  bool someEmpty = false;
  for (std::uint32_t count = 1; count <= 64; ++count) {
    std::vector<SeccompRule> rules;
    for (std::uint32_t k = 0; k < count; ++k) rules.push_back(rule(k, allow, {narrow, narrow}));
    const SeccompProgram program = buildSeccompProgram(rules, arch, 0, refusal);
    someEmpty = someEmpty || program.length == 0;
    longest = std::max(longest, program.length);
  }
  EXPECT_LE(longest, longestProgram);
  EXPECT_GT(longest, longestProgram - 16);  // the rules grew it close to the limit
  EXPECT_TRUE(someEmpty);
}

// What the kernel would refuse to load, the check refuses too.
TEST(SeccompProgram, TheLoadCheckRefusesWhatTheKernelWould) {
  const SeccompProgram good = buildSeccompProgram(
      std::vector<SeccompRule>{rule(1, allow), rule(2, allow, {where(0, 0xffffffff, {1})})}, arch,
      0, refusal);
  ASSERT_TRUE(seccompProgramLoads(good));
  struct Case {
    const char* what;
    std::size_t at;
    sock_filter instruction;
  };
  const std::size_t last = good.length - 1;
  const Case cases[] = {
      {"no return at the end", last, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0)},
      {"a load past seccomp_data", 0, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, sizeof(seccomp_data))},
      {"a load across two words", 0, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 2)},
      {"a load that wraps round", 0, BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0xfffffffc)},
      {"a jump past the end", 1, BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 200, 0)},
      {"an instruction it never writes", 1, BPF_STMT(BPF_LDX | BPF_W | BPF_MEM, 0)},
  };
  for (const Case& c : cases) {
    SeccompProgram bad = good;
    bad.code[c.at] = c.instruction;
    EXPECT_FALSE(seccompProgramLoads(bad)) << c.what;
  }
  SeccompProgram empty;
  EXPECT_FALSE(seccompProgramLoads(empty));
}

// The walk bound follows the writer's shape: a step per halving down to a leaf of at most
// mostRulesInALeaf, the leaf's tests, the longest block and the return. Plain rules reach it
// exactly (a number that no rule names, in the largest leaf); a block adds its load, its mask
// and its values; every call walks within it, with arguments that pass each test or fail it.
TEST(SeccompProgram, EveryCallWalksWithinTheBoundOfItsShape) {
  struct Case {
    std::size_t rules;
    bool withBlock;     // one rule tests its first argument, masked, against 7 values
    std::size_t bound;  // arch, its test, the number: 3; halvings; the leaf; the block; a return
  };
  const Case cases[] = {
      {1, false, 3 + 0 + 1 + 1},     {4, false, 3 + 0 + 4 + 1},  {5, false, 3 + 1 + 3 + 1},
      {8, false, 3 + 1 + 4 + 1},     {9, false, 3 + 2 + 3 + 1},  {16, false, 3 + 2 + 4 + 1},
      {33, false, 3 + 4 + 3 + 1},    {64, false, 3 + 4 + 4 + 1}, {16, true, 3 + 2 + 4 + 9 + 1},
      {64, true, 3 + 4 + 4 + 9 + 1},
  };
  for (const Case& c : cases) {
    std::vector<SeccompRule> rules;
    for (std::size_t k = 0; k < c.rules; ++k) {
      rules.push_back(rule(static_cast<std::uint32_t>(3 * k + 1), allow));
    }
    if (c.withBlock) {
      rules.back().tests[0] = where(1, 0xff, {1, 2, 3, 4, 5, 6, 7});
      rules.back().testCount = 1;
    }
    EXPECT_EQ(seccompWalkBound(rules, false), c.bound) << c.rules << " rules";
    const SeccompProgram program = buildSeccompProgram(rules, arch, 0, refusal);
    ASSERT_GT(program.length, 0u) << c.rules << " rules";
    EXPECT_EQ(program.mostSteps, c.bound) << c.rules << " rules";
    std::size_t longest = 0;
    for (std::uint32_t number = 0; number <= 3 * c.rules + 1; ++number) {
      for (const std::uint64_t argument : {std::uint64_t{7}, ~std::uint64_t{0}}) {
        seccomp_data call{};
        call.nr = static_cast<int>(number);
        call.arch = arch;
        call.args[1] = argument;
        longest = std::max(longest, evaluate(program, call).steps);
      }
    }
    EXPECT_LE(longest, c.bound) << c.rules << " rules";
    if (!c.withBlock) {
      EXPECT_EQ(longest, c.bound) << c.rules << " rules";
    }
  }
  // x32's test is one more step.
  EXPECT_EQ(seccompWalkBound(std::vector<SeccompRule>{rule(1, allow)}, true), 3 + 1 + 0 + 1 + 1u);
}

}  // namespace
