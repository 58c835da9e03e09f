#include "platform/secret/seccomp_program.h"

#if defined(__linux__)
#include <linux/seccomp.h>

#include <algorithm>
#include <cstddef>

namespace {

// The most rules a program takes: every call an ABI has that a small program could need.
constexpr std::size_t mostRules = 64;

// The fields of seccomp_data, as offsets; an argument's two words, least significant first on
// the little-endian ABIs that have a list.
constexpr std::uint32_t numberAt = offsetof(seccomp_data, nr);
constexpr std::uint32_t archAt = offsetof(seccomp_data, arch);
constexpr std::uint32_t wordAt(int argument, ArgumentWord word) {
  return offsetof(seccomp_data, args) + 8 * static_cast<std::uint32_t>(argument) +
         (word == ArgumentWord::high ? 4 : 0);
}

// A place in the program that jumps may name before it is known.
using Label = std::uint16_t;

// Writes instructions, and jumps to labels that are placed later; done() resolves them.
class Assembler {
 public:
  Label label() {
    if (labels_ == mostLabels) return fail(), 0;
    placed_[labels_] = unplaced;
    return labels_++;
  }
  void place(Label l) { placed_[l] = static_cast<std::uint16_t>(program_.length); }

  void load(std::uint32_t offset) { put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void andWith(std::uint32_t mask) { put(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask)); }
  void give(std::uint32_t action) { put(BPF_STMT(BPF_RET | BPF_K, action)); }

  // Compares the loaded word with `value` by `test`: `yes` when it holds, else `no`. A label of
  // `next` falls through to the following instruction.
  void jump(std::uint16_t test, std::uint32_t value, Label yes, Label no) {
    fixUp(yes, true);
    fixUp(no, false);
    put(BPF_JUMP(BPF_JMP | test | BPF_K, value, 0, 0));
  }

  // The program with every jump resolved; empty when anything did not fit.
  SeccompProgram done() {
    for (std::size_t k = 0; k < fixUps_ && !failed_; ++k) {
      const FixUp& f = fixUp_[k];
      const std::size_t target = placed_[f.label];  // unplaced is past any instruction
      if (target == unplaced || target <= f.at || target - f.at - 1 > 255) {
        fail();
        break;
      }
      const auto distance = static_cast<std::uint8_t>(target - f.at - 1);
      (f.whenTrue ? program_.code[f.at].jt : program_.code[f.at].jf) = distance;
    }
    return failed_ ? SeccompProgram{} : program_;
  }

  // The label of the instruction that follows.
  static constexpr Label next = 0xffff;

 private:
  // A label per instruction at most, and a jump's two targets.
  static constexpr std::size_t mostLabels = mostSeccompInstructions;
  static constexpr std::size_t mostFixUps = 2 * mostSeccompInstructions;
  static constexpr std::uint16_t unplaced = 0xffff;
  static_assert(mostSeccompInstructions < unplaced);

  struct FixUp {
    std::uint16_t at;
    Label label;
    bool whenTrue;
  };

  void fail() { failed_ = true; }
  void put(sock_filter instruction) {
    if (program_.length == mostSeccompInstructions) return fail();
    program_.code[program_.length++] = instruction;
  }
  void fixUp(Label l, bool whenTrue) {
    if (l == next) return;
    if (fixUps_ == mostFixUps) return fail();
    fixUp_[fixUps_++] = {static_cast<std::uint16_t>(program_.length), l, whenTrue};
  }

  SeccompProgram program_;
  bool failed_ = false;
  std::uint16_t placed_[mostLabels] = {};
  std::size_t labels_ = 0;
  FixUp fixUp_[mostFixUps] = {};
  std::size_t fixUps_ = 0;
};

// The two returns that every rule shares, at the program's end: a jump to either costs no
// instruction of its own, and the program stays short enough for every jump to reach them.
struct Returns {
  Label allow;
  Label refuse;
};

// Where a rule's number leads: to the shared allow when the number alone decides, else to a
// block of its own.
Label entryOf(Assembler& a, const SeccompRule& rule, const Returns& returns) {
  const bool outright = rule.testCount == 0 && rule.action == SECCOMP_RET_ALLOW;
  return outright ? returns.allow : a.label();
}

// The block of `rule`, once its number is matched: the tests, each of which goes on when it
// passes and refuses when it does not; then the rule's action.
void writeBlock(Assembler& a, const SeccompRule& rule, const Returns& returns) {
  const bool allows = rule.action == SECCOMP_RET_ALLOW;
  for (std::size_t t = 0; t < rule.testCount; ++t) {
    const ArgumentTest& test = rule.tests[t];
    a.load(wordAt(test.argument, test.word));
    if (test.mask != 0xffffffff) a.andWith(test.mask);
    const bool lastTest = t + 1 == rule.testCount;
    const Label passed = lastTest && allows ? returns.allow : a.label();
    for (std::size_t v = 0; v + 1 < test.valueCount; ++v) {
      a.jump(BPF_JEQ, test.values[v], passed, Assembler::next);
    }
    a.jump(BPF_JEQ, test.values[test.valueCount - 1], passed, returns.refuse);
    if (passed != returns.allow) a.place(passed);
  }
  if (!allows) a.give(rule.action);
}

// The search over `rules` (sorted by number), with the number loaded: halves, then a leaf of
// equality tests whose last one refuses a number that no rule names.
void writeSearch(Assembler& a, std::span<const SeccompRule> rules, const Returns& returns) {
  if (rules.size() > mostRulesInALeaf) {
    const std::size_t half = rules.size() / 2;
    const Label upper = a.label();
    a.jump(BPF_JGE, rules[half].number, upper, Assembler::next);
    writeSearch(a, rules.first(half), returns);
    a.place(upper);
    writeSearch(a, rules.subspan(half), returns);
    return;
  }
  Label entry[mostRulesInALeaf] = {};
  for (std::size_t k = 0; k < rules.size(); ++k) {
    entry[k] = entryOf(a, rules[k], returns);
    const bool last = k + 1 == rules.size();
    a.jump(BPF_JEQ, rules[k].number, entry[k], last ? returns.refuse : Assembler::next);
  }
  for (std::size_t k = 0; k < rules.size(); ++k) {
    if (entry[k] == returns.allow) continue;
    a.place(entry[k]);
    writeBlock(a, rules[k], returns);
  }
}

}  // namespace

std::size_t seccompWalkBound(std::span<const SeccompRule> rules, bool x32) {
  std::size_t steps = x32 ? 4 : 3;  // the arch word, its test, the number, x32's test
  std::size_t size = rules.size();
  for (; size > mostRulesInALeaf; size -= size / 2) ++steps;  // the larger half each time
  steps += size;                                              // the leaf's equality tests
  std::size_t longestBlock = 0;  // an outright rule goes straight to the shared allow
  for (const SeccompRule& rule : rules) {
    std::size_t block = 0;
    for (std::size_t t = 0; t < rule.testCount; ++t) {
      block += 1 + (rule.tests[t].mask != 0xffffffff ? 1 : 0) + rule.tests[t].valueCount;
    }
    longestBlock = std::max(longestBlock, block);
  }
  return steps + longestBlock + 1;  // and the return
}

SeccompProgram buildSeccompProgram(std::span<const SeccompRule> rules, std::uint32_t arch,
                                   std::uint32_t x32Bit, std::uint32_t refusal) {
  if (rules.size() > mostRules) return {};
  SeccompRule sorted[mostRules];
  std::copy(rules.begin(), rules.end(), sorted);
  const std::span<SeccompRule> all(sorted, rules.size());
  std::sort(all.begin(), all.end(),
            [](const SeccompRule& x, const SeccompRule& y) { return x.number < y.number; });
  for (std::size_t k = 1; k < all.size(); ++k) {
    if (all[k].number == all[k - 1].number) return {};
  }
  for (const SeccompRule& rule : all) {
    if (rule.testCount > mostRuleTests) return {};
    for (std::size_t t = 0; t < rule.testCount; ++t) {
      const std::size_t values = rule.tests[t].valueCount;
      if (values == 0 || values > mostTestValues) return {};
      if (rule.tests[t].argument < 0 || rule.tests[t].argument > 5) return {};
    }
  }
  Assembler a;
  const Returns returns{a.label(), a.label()};
  a.load(archAt);
  a.jump(BPF_JEQ, arch, Assembler::next, returns.refuse);
  a.load(numberAt);
  if (x32Bit != 0) a.jump(BPF_JGE, x32Bit, returns.refuse, Assembler::next);
  if (all.empty()) {
    a.give(refusal);
  } else {
    writeSearch(a, all, returns);
  }
  a.place(returns.allow);
  a.give(SECCOMP_RET_ALLOW);
  a.place(returns.refuse);
  a.give(refusal);
  SeccompProgram program = a.done();
  if (program.length > 0) program.mostSteps = seccompWalkBound(all, x32Bit != 0);
  return program;
}

bool seccompProgramLoads(const SeccompProgram& program) {
  const std::size_t n = program.length;
  if (n == 0 || n > mostSeccompInstructions) return false;
  for (std::size_t pc = 0; pc < n; ++pc) {
    const sock_filter& op = program.code[pc];
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (op.k % 4 != 0 || op.k > sizeof(seccomp_data) - 4) return false;
        break;
      case BPF_ALU | BPF_AND | BPF_K:
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
      case BPF_JMP | BPF_JGE | BPF_K:
      case BPF_JMP | BPF_JSET | BPF_K:
        if (pc + 1 + op.jt >= n || pc + 1 + op.jf >= n) return false;
        break;
      case BPF_RET | BPF_K:
        break;
      default:
        return false;
    }
  }
  return BPF_CLASS(program.code[n - 1].code) == BPF_RET;
}
#endif
