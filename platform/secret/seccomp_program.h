// A seccomp allow-list as a classic BPF program: rules in, instructions out.
//
// The rule a reader can check against seccomp_program.cpp:
//   arch     : a call of another architecture word is refused before its number is read.
//   x32      : on x86-64, a number at or above x32's bit is refused before the search.
//   search   : the numbers are sorted and found by halving (JGE), then by equality (JEQ) among at
//              most mostRulesInALeaf; a number that no rule names falls through to the refusal.
//   rule     : a named number runs its tests in order; each loads one word of one argument,
//              masks it, and goes on only when the result is one of its values; past the last
//              one comes the rule's action; any that fails goes to the refusal.
//   returns  : one allow and one refusal, at the end, shared by every rule that allows.
//   jumps    : every jump lands inside the program; one that would need more than 255
//              instructions makes the program empty, never cut short or aimed elsewhere.
//   room     : a program that outgrows mostSeccompInstructions is empty too.
#pragma once

#if defined(__linux__)
#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <span>

// The most instructions the buffer holds: more than a conditional jump can cross (255), so
// that the jumps are what limit a program. The architecture's test, the second instruction,
// jumps to the refusal at the end, so no program is longer than 258 instructions: the buffer's
// room beyond that is never used.
inline constexpr std::size_t mostSeccompInstructions = 1024;

// Past this many numbers, one comparison that halves them costs less than the equality tests it
// saves; below it, the tests are as short as the halving.
inline constexpr std::size_t mostRulesInALeaf = 4;

// A classic BPF program for seccomp.
struct SeccompProgram {
  sock_filter code[mostSeccompInstructions];
  std::size_t length = 0;
  // The most instructions that any call walks to its answer, by the program's shape
  // (seccompWalkBound of its rules); 0 for an empty program.
  std::size_t mostSteps = 0;
};

// Which half of a 64-bit argument a test reads: the kernel reads only the low one of an int.
enum class ArgumentWord { low, high };

// The most values one test accepts.
inline constexpr std::size_t mostTestValues = 8;

// A test on one argument: passes when (word & mask) is one of `values` (at least one).
struct ArgumentTest {
  int argument = 0;
  ArgumentWord word = ArgumentWord::low;
  std::uint32_t mask = 0xffffffff;
  std::uint32_t values[mostTestValues] = {};
  std::size_t valueCount = 0;
};

// The most tests a rule takes.
inline constexpr std::size_t mostRuleTests = 4;

// What happens to call `number`: `action` once every test passes, else the refusal.
struct SeccompRule {
  std::uint32_t number = 0;
  std::uint32_t action = 0;
  ArgumentTest tests[mostRuleTests] = {};
  std::size_t testCount = 0;
};

// The program for `rules` (each number at most once), for calls of architecture `arch`;
// `refusal` answers everything else. `x32Bit`, when not 0, is a bit of the number whose calls
// are refused before the search. Empty when the rules do not fit or repeat a number.
SeccompProgram buildSeccompProgram(std::span<const SeccompRule> rules, std::uint32_t arch,
                                   std::uint32_t x32Bit, std::uint32_t refusal);

// The most instructions a call walks in the program for `rules`, from the writer's shape: the
// architecture check and the number's load (and x32's test, where `x32` is set); one halving
// per level down to a leaf, each level taking the larger half, so about log2 of the rule count
// over mostRulesInALeaf; the leaf's equality tests; then the longest way through any rule's
// block (each test a load, a mask where there is one, and every value) and its return.
std::size_t seccompWalkBound(std::span<const SeccompRule> rules, bool x32);

// Whether the kernel would load `program`: its length, that every load reads a whole word of
// seccomp_data, that every jump lands inside it, that it ends in a return, and that it holds
// only the instructions that buildSeccompProgram writes.
bool seccompProgramLoads(const SeccompProgram& program);
#endif
