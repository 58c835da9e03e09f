// The program's reply texts as the tests expect them, written out independently of
// command_line.cpp; only the version number comes from the build.
#pragma once

#include <string>

#include "version.h"

namespace expected {

inline const std::string helpText =
    "Quorvel - A simple password generator written in C++\n"
    "Usage: quorvel [length] [disallowed characters] [optional remove symbols -s]\n"
    "     Example: quorvel 16\n"
    "     Example: quorvel 16 -r=abc123!@#\n"
    "     Example: quorvel 16 -s\n"
    "\n"
    "For help (this output): quorvel -h\n"
    "For version: quorvel -v\n";
inline const std::string versionText = "Quorvel version " QUORVEL_VERSION;
inline const std::string noLength = "No password length specified! (ex: quorvel 16)";
inline const std::string badLength = "No/invalid password length specified! (ex: quorvel 16)";
inline const std::string emptyPool =
    "No characters left to generate a password from! (Type quorvel -h for help)";

// The complaint when confinement failed at the step that `what` names.
inline std::string notConfined(const std::string& what) {
  return "Error confining the process: " + what +
         "! A build made with -DQUORVEL_SANDBOX=OFF runs unconfined, for every user, so that is "
         "the packager's choice.";
}

// The same, for a call refused.
inline std::string confinementCallRefused(const std::string& call) {
  return notConfined(call + " was refused; let the sandbox around quorvel allow it");
}

// The failures on standard error, without their line feed.
inline const std::string noMemoryForArguments = "Not enough memory to read the arguments!";
inline std::string noMemoryFor(const std::string& length) {
  return "Not enough memory for a password of " + length + " characters!";
}
inline const std::string sourceFailed =
    "No password could be generated: the secure random source failed!";
inline const std::string noWorkers =
    "No password could be generated: no worker thread could be started!";
inline const std::string writeFailed = "Error writing to standard output!";
// A worker's line when its draw failed; the others go on.
inline const std::string drawFailed = "Error securely generating random character chunk!";

// The exit statuses: 0 for every reply on standard output, and one for each kind of failure.
inline constexpr int replyStatus = 0;
inline constexpr int notConfinedStatus = 2;
inline constexpr int noMemoryStatus = 3;
inline constexpr int sourceFailedStatus = 4;
inline constexpr int noWorkersStatus = 5;
inline constexpr int writeFailedStatus = 6;

// The complaint about the first argument, or about a later one, quoting it as typed.
inline std::string invalidFirst(const std::string& argument) {
  return "Invalid first argument (\"" + argument + "\") supplied! (Type quorvel -h for help)";
}
inline std::string invalid(const std::string& argument) {
  return "Invalid argument (\"" + argument + "\") supplied! (Type quorvel -h for help)";
}

}  // namespace expected
