// The command-line front end: from the arguments to the one reply of a run.
#pragma once

#include <span>
#include <string_view>

#include "generator/chunk_generator.h"
#include "platform/secret/sandbox.h"
#include "platform/text/byte_buffer.h"

// What a run answers.
struct Reply {
  ByteBuffer text;  // without the final line feed
  int status = 0;   // 0: a reply for standard output; else a failure's own exit status
};

// Decides the reply to `arguments` (the command line without the program's name), narrowing
// charPool by the options and generating the password, with the optional calls as `optionalCalls`
// says, when everything is accepted. Never throws: running out of memory is a reply too.
Reply matchArguments(std::span<const std::string_view> arguments,
                     OptionalCalls optionalCalls = OptionalCalls::make);

// The reply when the arguments could not even be copied for want of memory.
Reply noMemoryForArguments();

// The reply when the process could not confine itself, by the step refused (none: no
// confinement at all, where the build requires it).
Reply notConfined(ConfinementStep refused);

// Writes `reply` and a line feed to standard output, or to standard error when it is a
// failure. Returns the exit status: the reply's, or the write failure's own when standard output
// failed.
int writeReply(const Reply& reply);
