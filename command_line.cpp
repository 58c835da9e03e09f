#include "command_line.h"

#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <exception>
#include <iterator>
#include <optional>

#include "generator/char_pool.h"
#include "generator/chunk_generator.h"
#include "platform/text/decimal_int32.h"
#include "platform/text/utf8.h"
#include "platform/text/write_fully.h"
#include "version.h"

namespace {

constexpr std::string_view helpText =
    "Quorvel - A simple password generator written in C++\n"
    "Usage: quorvel [length] [disallowed characters] [optional remove symbols -s]\n"
    "     Example: quorvel 16\n"
    "     Example: quorvel 16 -r=abc123!@#\n"
    "     Example: quorvel 16 -s\n"
    "\n"
    "For help (this output): quorvel -h\n"
    "For version: quorvel -v\n";
constexpr std::string_view versionText = "Quorvel version " QUORVEL_VERSION;
constexpr std::string_view noLengthText = "No password length specified! (ex: quorvel 16)";
constexpr std::string_view badLengthText = "No/invalid password length specified! (ex: quorvel 16)";
constexpr std::string_view emptyPoolText =
    "No characters left to generate a password from! (Type quorvel -h for help)";
constexpr std::string_view sourceFailedText =
    "No password could be generated: the secure random source failed!";
constexpr std::string_view noWorkersText =
    "No password could be generated: no worker thread could be started!";
constexpr std::string_view noMemoryForArgumentsText = "Not enough memory to read the arguments!";
// Why confinement failed, by the step refused, what a user can do about it, and the build
// setting that does without it.
#define QUORVEL_NOT_CONFINED(what)                  \
  "Error confining the process: " what              \
  "! A build made with -DQUORVEL_SANDBOX=OFF runs " \
  "unconfined, for every user, so that is the packager's choice."
#define QUORVEL_REFUSED(call) \
  QUORVEL_NOT_CONFINED(call " was refused; let the sandbox around quorvel allow it")
constexpr std::string_view notConfinedTexts[] = {
    QUORVEL_NOT_CONFINED("this system has no confinement, and this build requires it"),
    QUORVEL_NOT_CONFINED("its personality makes readable memory executable (READ_IMPLIES_EXEC); "
                         "start it without"),
    QUORVEL_NOT_CONFINED(
        "its personality could not be read, so readable memory may be "
        "executable; let the sandbox around quorvel allow personality(0xffffffff)"),
    QUORVEL_REFUSED("prctl(PR_GET_SECCOMP)"),
    QUORVEL_REFUSED("prctl(PR_SET_NO_NEW_PRIVS)"),
    QUORVEL_NOT_CONFINED("the kernel would not load its allow-list"),
    QUORVEL_REFUSED("installing its seccomp filter"),
    QUORVEL_NOT_CONFINED("its seccomp filter is not in force, though installing it succeeded"),
    QUORVEL_REFUSED("cap_rights_limit on a standard descriptor"),
    QUORVEL_REFUSED("closing the inherited descriptors (close_range)"),
    QUORVEL_REFUSED("cap_enter"),
};
#undef QUORVEL_REFUSED
#undef QUORVEL_NOT_CONFINED
static_assert(std::size(notConfinedTexts) ==
              static_cast<std::size_t>(ConfinementStep::capabilityMode) + 1);
constexpr std::string_view writeFailedText = "Error writing to standard output!\n";

// The exit statuses: 0 for every reply on standard output (a complaint about the arguments too),
// and one for each kind of failure, so that a script can tell them apart. They count up in the
// order a run can meet them. 1 is left out: it was every failure's status before, and is most
// tools' own, so it is never mistaken for one of these.
constexpr int notConfinedStatus = 2;
constexpr int noMemoryStatus = 3;  // for the arguments or for the password
constexpr int sourceFailedStatus = 4;
constexpr int noWorkersStatus = 5;
constexpr int writeFailedStatus = 6;  // the only one that can follow part of a password

// A reply of one of the constant texts above, with its exit status.
Reply fixed(std::string_view text, int status = 0) { return {ByteBuffer::borrowed(text), status}; }

// The complaint about an argument, with the argument exactly as typed.
Reply invalidArgument(std::string_view which, std::string_view argument) {
  Reply reply;
  const std::string_view parts[] = {"Invalid ", which, "argument (\"", argument,
                                    "\") supplied! (Type quorvel -h for help)"};
  for (const std::string_view part : parts) {
    if (!reply.text.append(part)) return fixed(noMemoryForArgumentsText, noMemoryStatus);
  }
  return reply;
}

Reply replyFor(Generated generated, std::int32_t length) {
  switch (generated.error) {
    case GenerationError::none:
      return {std::move(generated.password)};
    case GenerationError::emptyPool:
      return fixed(emptyPoolText);
    case GenerationError::randomSourceFailed:
      return fixed(sourceFailedText, sourceFailedStatus);
    case GenerationError::outOfMemory: {
      // Short enough for the buffer's own bytes, so this needs no memory either.
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
      Reply reply{{}, noMemoryStatus};
      reply.text.append("Not enough memory for a password of ");
      reply.text.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
      reply.text.append(" characters!");
      return reply;
    }
    case GenerationError::noWorkers:
      break;
  }
  return fixed(noWorkersText, noWorkersStatus);
}

}  // namespace

Reply matchArguments(std::span<const std::string_view> arguments, OptionalCalls optionalCalls) {
  if (arguments.empty()) return fixed(noLengthText);
  const std::string_view first = arguments.front();
  if (first == "-h") return fixed(helpText);
  if (first == "-v") return fixed(versionText);
  const std::optional<std::int32_t> length = parseDecimalInt32(first);
  if (!length) return invalidArgument("first ", first);

  try {  // the decoded list and the set of removeDisallowed take memory
    for (const std::string_view argument : arguments.subspan(1)) {
      if (argument == "-s") {
        removeDisallowed(symbolChars);
      } else if (argument.starts_with("-r=")) {
        removeDisallowed(decodeUtf8(argument.substr(3)));
      } else {
        return invalidArgument("", argument);
      }
    }
  } catch (const std::exception&) {  // std::bad_alloc
    return fixed(noMemoryForArgumentsText, noMemoryStatus);
  }

  if (*length <= 0) return fixed(badLengthText);
  return replyFor(generatePassword(*length, optionalCalls), *length);
}

int writeReply(const Reply& reply) {
  if (reply.status != 0) {
    writeFully(STDERR_FILENO, reply.text.view(), "\n");
    return reply.status;
  }
  if (!writeFully(STDOUT_FILENO, reply.text.view(), "\n")) {
    writeFully(STDERR_FILENO, writeFailedText);
    return writeFailedStatus;
  }
  return 0;
}

Reply noMemoryForArguments() { return fixed(noMemoryForArgumentsText, noMemoryStatus); }

Reply notConfined(ConfinementStep refused) {
  return fixed(notConfinedTexts[static_cast<std::size_t>(refused)], notConfinedStatus);
}
