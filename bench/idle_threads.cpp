// Reference for the whole-process comparison: starts one thread per usable processor that only
// waits, as quorvel's workers do once a password is done, prints 16 characters and exits. The
// least that any run of quorvel's design costs.
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/handoff/detached_thread.h"
#include "platform/handoff/futex.h"
#include "platform/handoff/processor_count.h"
#include "platform/text/write_fully.h"

namespace {

std::atomic<std::uint32_t> never{0};

void* waitForever(void*) {
  for (;;) futexWait(never, 0, -1);
}

}  // namespace

int main() {
  for (int i = 0; i < usableProcessorCount(); ++i) startDetachedThread(waitForever, nullptr);
  return writeFully(STDOUT_FILENO, "abcdefghijklmnop", "\n") ? 0 : 1;
}
