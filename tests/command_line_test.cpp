#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generator/char_pool.h"
#include "tests/expected_replies.h"
#include "tests/pool_text.h"

namespace {

using expected::badLength;
using expected::emptyPool;
using expected::helpText;
using expected::invalid;
using expected::invalidFirst;
using expected::noLength;
const std::string allLettersAndDigits =
    "-r=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

Reply match(const std::vector<std::string>& arguments) {
  charPool = initialCharPool();
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return matchArguments(views);
}

TEST(MatchArguments, MessagesAreExact) {
  struct Case {
    std::vector<std::string> arguments;
    std::string reply;
  };
  const Case cases[] = {
      {{}, noLength},
      {{"-h"}, helpText},
      {{"-h", "16", "-x"}, helpText},
      {{"-v"}, expected::versionText},
      {{"-v", "-h"}, expected::versionText},
      {{"16", "-h"}, invalid("-h")},
      {{"16", "-v"}, invalid("-v")},
      {{"-s"}, invalidFirst("-s")},
      {{"-H"}, invalidFirst("-H")},
      {{"--h"}, invalidFirst("--h")},
      {{"abc"}, invalidFirst("abc")},
      {{""}, invalidFirst("")},
      {{" 16"}, invalidFirst(" 16")},
      {{"16.5"}, invalidFirst("16.5")},
      {{"1_000"}, invalidFirst("1_000")},
      {{"0x10"}, invalidFirst("0x10")},
      {{"2147483648"}, invalidFirst("2147483648")},
      {{"-2147483649"}, invalidFirst("-2147483649")},
      {{"\"q\" \xff\xfe"}, invalidFirst("\"q\" \xff\xfe")},  // echoed byte for byte
      {{"0"}, badLength},
      {{"-3"}, badLength},
      {{"-0"}, badLength},
      {{"-2147483648"}, badLength},
      {{"0", "-x"}, invalid("-x")},
      {{"abc", "-x"}, invalidFirst("abc")},
      {{"16", "-r"}, invalid("-r")},
      {{"16", "-r", "abc"}, invalid("-r")},
      {{"16", "-s", "-x", "-s"}, invalid("-x")},
      {{"16", "--s"}, invalid("--s")},
      {{"16", "-S"}, invalid("-S")},
      {{"16", "-sx"}, invalid("-sx")},
      {{"16", "-R=a"}, invalid("-R=a")},
      {{"16", ""}, invalid("")},
      {{"-5", "-s", "bad"}, invalid("bad")},
      // Decided: an empty pool is a complaint, checked after everything else.
      {{"1", "-s", allLettersAndDigits}, emptyPool},
      {{"16", allLettersAndDigits, "-s", "-s"}, emptyPool},
      {{"0", "-s", allLettersAndDigits}, badLength},
      {{"16", "-s", allLettersAndDigits, "-x"}, invalid("-x")},
  };
  for (const Case& c : cases) {
    const Reply reply = match(c.arguments);
    EXPECT_EQ(reply.text.view(), c.reply) << testing::PrintToString(c.arguments);
    EXPECT_EQ(reply.status, expected::replyStatus) << testing::PrintToString(c.arguments);
  }
}

TEST(MatchArguments, PasswordsComeFromTheNarrowedPool) {
  struct Case {
    std::vector<std::string> arguments;
    std::size_t length;
    std::string allowed;
  };
  using expected::digits, expected::lower, expected::symbols, expected::upper;
  const std::string& all = expected::fullPool;
  const Case cases[] = {
      {{"16"}, 16, all},
      {{"+16"}, 16, all},
      {{"016"}, 16, all},
      {{"2000", "-s"}, 2000, lower + upper + digits},
      {{"2000", "-s", "-s"}, 2000, lower + upper + digits},
      {{"2000", "-r=abc"}, 2000, lower.substr(3) + upper + digits + symbols},
      {{"2000", "-r="}, 2000, all},
      {{"2000", "-s", "-r=0123456789"}, 2000, lower + upper},
      {{"2000", "-r=\xc3\xa9\xc1\x81\xff"}, 2000, all},  // é, an overlong "A", a bad byte
      {{"2000", "-r=a", "-r=b", "-r=-=\" "}, 2000, lower.substr(2) + upper + digits + symbols},
  };
  for (const Case& c : cases) {
    const Reply reply = match(c.arguments);
    EXPECT_EQ(reply.status, expected::replyStatus);
    EXPECT_EQ(reply.text.view().size(), c.length) << testing::PrintToString(c.arguments);
    EXPECT_EQ(reply.text.view().find_first_not_of(c.allowed), std::string::npos)
        << testing::PrintToString(c.arguments);
  }
}

// The failures that come before any argument is read: exact, for standard error.
TEST(MatchArguments, FailuresBeforeTheArgumentsAreExact) {
  using expected::confinementCallRefused;
  const std::pair<ConfinementStep, std::string> steps[] = {
      {ConfinementStep::none, "this system has no confinement, and this build requires it"},
      {ConfinementStep::readImpliesExec,
       "its personality makes readable memory executable (READ_IMPLIES_EXEC); start it without"},
      {ConfinementStep::unknownPersonality,
       "its personality could not be read, so readable memory may be executable; let the sandbox "
       "around quorvel allow personality(0xffffffff)"},
      {ConfinementStep::seccompMode, confinementCallRefused("prctl(PR_GET_SECCOMP)")},
      {ConfinementStep::noNewPrivileges, confinementCallRefused("prctl(PR_SET_NO_NEW_PRIVS)")},
      {ConfinementStep::allowList, "the kernel would not load its allow-list"},
      {ConfinementStep::filter, confinementCallRefused("installing its seccomp filter")},
      {ConfinementStep::filterInForce,
       "its seccomp filter is not in force, though installing it succeeded"},
      {ConfinementStep::descriptor,
       confinementCallRefused("cap_rights_limit on a standard descriptor")},
      {ConfinementStep::inheritedDescriptors,
       confinementCallRefused("closing the inherited descriptors (close_range)")},
      {ConfinementStep::capabilityMode, confinementCallRefused("cap_enter")},
  };
  for (const auto& [step, what] : steps) {
    const Reply confinement = notConfined(step);
    EXPECT_EQ(confinement.status, expected::notConfinedStatus) << what;
    const std::string text = what.starts_with("Error") ? what : expected::notConfined(what);
    EXPECT_EQ(confinement.text.view(), text);
  }
  const Reply memory = noMemoryForArguments();
  EXPECT_EQ(memory.status, expected::noMemoryStatus);
  EXPECT_EQ(memory.text.view(), expected::noMemoryForArguments);
}

}  // namespace
