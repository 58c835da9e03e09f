// quorvel: prints one password drawn from the kernel's secure random source, or one message.

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "generator/char_pool.h"
#include "generator/chunk_generator.h"
#include "platform/decimal_int32.h"
#include "platform/utf8.h"
#include "platform/write_fully.h"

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
constexpr std::string_view versionText = "Quorvel version 1.3.1";
constexpr std::string_view noLengthText = "No password length specified! (ex: quorvel 16)";
constexpr std::string_view badLengthText = "No/invalid password length specified! (ex: quorvel 16)";
constexpr std::string_view emptyPoolText =
    "No characters left to generate a password from! (Type quorvel -h for help)";
constexpr std::string_view sourceFailedText =
    "No password could be generated: the secure random source failed!";
constexpr std::string_view noWorkersText =
    "No password could be generated: no worker thread could be started!";
constexpr std::string_view writeFailedText = "Error writing to standard output!\n";

// The complaint about an argument, with the argument exactly as typed.
Reply invalidArgument(std::string_view which, std::string_view argument) {
  std::string text = "Invalid ";
  text.append(which).append("argument (\"").append(argument);
  text.append("\") supplied! (Type quorvel -h for help)");
  return {std::move(text)};
}

Reply replyFor(Generated generated, std::int32_t length) {
  switch (generated.error) {
    case GenerationError::none:
      return {std::move(generated.password)};
    case GenerationError::emptyPool:
      return {std::string(emptyPoolText)};
    case GenerationError::randomSourceFailed:
      return {std::string(sourceFailedText), true};
    case GenerationError::outOfMemory:
      return {"Not enough memory for a password of " + std::to_string(length) + " characters!",
              true};
    case GenerationError::noWorkers:
      break;
  }
  return {std::string(noWorkersText), true};
}

}  // namespace

Reply matchArguments(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return {std::string(noLengthText)};
  const std::string_view first = arguments.front();
  if (first == "-h") return {std::string(helpText)};
  if (first == "-v") return {std::string(versionText)};
  const std::optional<std::int32_t> length = parseDecimalInt32(first);
  if (!length) return invalidArgument("first ", first);

  for (const std::string_view argument : arguments.subspan(1)) {
    if (argument == "-s") {
      removeDisallowed(symbolChars);
    } else if (argument.starts_with("-r=")) {
      removeDisallowed(decodeUtf8(argument.substr(3)));
    } else {
      return invalidArgument("", argument);
    }
  }

  if (*length <= 0) return {std::string(badLengthText)};
  return replyFor(generatePassword(*length), *length);
}

int writeReply(const Reply& reply) {
  if (reply.failed) {
    writeFully(STDERR_FILENO, reply.text, "\n");
    return 1;
  }
  if (!writeFully(STDOUT_FILENO, reply.text, "\n")) {
    writeFully(STDERR_FILENO, writeFailedText);
    return 1;
  }
  return 0;
}

#ifndef QUORVEL_NO_ENTRY_POINT
int main(int argc, char** argv) {
  // With an empty argument vector (argc 0) there is nothing after the program's name either.
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return writeReply(matchArguments(arguments));
}
#endif
