// quorvel: prints one password drawn from the kernel's secure random source, or one message.

#include <exception>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "platform/secret/core_dumps.h"
#include "platform/secret/process_tracing.h"
#include "platform/secret/sandbox.h"

int main(int argc, char** argv) {
  // Before any secret exists: no core file and no other process may see this one's memory.
  disableCoreDumps();
  disableTracing();
  // Before the arguments are read and before any thread: from here on the process can make only
  // the calls it needs to answer, and write only to standard output and error.
  const ConfinementResult confinement = confineProcess();
  if (mustStop(confinement.outcome)) return writeReply(notConfined(confinement.refused));
  // With an empty argument vector (argc 0) there is nothing after the program's name either.
  std::vector<std::string_view> arguments;
  try {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  } catch (const std::exception&) {  // std::bad_alloc
    return writeReply(noMemoryForArguments());
  }
  // A parent's filter may kill sched_setaffinity or membarrier, which our own list admits: under
  // one, generation makes neither.
  return writeReply(matchArguments(
      arguments, confinement.parentFilters ? OptionalCalls::avoid : OptionalCalls::make));
}
