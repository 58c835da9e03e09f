#include "generator/chunk_generator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "generator/char_pool.h"
#include "platform/handoff/detached_thread.h"
#include "platform/handoff/processor_count.h"
#include "platform/handoff/thread_affinity.h"
#include "platform/handoff/wake_rule.h"
#include "platform/secret/secret_memory.h"
#include "platform/text/write_fully.h"

namespace {

constexpr std::string_view drawFailedLine = "Error securely generating random character chunk!\n";

struct WorkerContext;

// One worker's start: the generation it serves and its slot in the queue.
struct WorkerSeat {
  WorkerContext* context;
  std::size_t slot;
};

// What every worker of one generation shares. Never freed: the workers outlive the call.
struct WorkerContext {
  ChunkQueue queue;
  // The pool as it stood when generation started. Workers read this copy, so whatever the
  // caller does with charPool later (another generation, say) never races with them.
  CharPool pool;
  WorkerBody body;     // what each worker runs
  bool twoProcessors;  // the collector and the workers keep to processors (keepToProcessor)
  // On two processors, the collector's and the active worker's processors, made here because a
  // worker must not allocate.
  ProcessorPin collectorPin, workerPin;
  std::vector<WorkerSeat> seats;
  ByteBuffer secretPages;            // the workers' secrets, in pages of their own
  WorkerSecrets* secrets = nullptr;  // worker i's at secrets[i], in secretPages
};

// Who keeps to which processor on two processors.
enum class Keeper { collector, worker };

// Two processors hold the collector and one active worker. Left alone, the scheduler often
// packs both onto one of them, mostly when something else keeps the other busy; then every
// chunk costs two context switches. So the collector keeps to the first processor and the
// active worker to the second, and a neighbour's load costs a share of a processor, not a
// switch per chunk. Only where a woken thread gets its processor back from a busy neighbour at
// once (keepsPairToProcessors): elsewhere a pinned thread waits a slice per hand-off. Workers
// start with the collector's pin; a spare drops it, so that once it takes over it does not share
// the collector's processor. Returns whether the calling thread was pinned.
bool keepToProcessor(Keeper who, const WorkerContext& context, std::size_t slot = 0) {
  if (who == Keeper::collector) return pinToProcessor(context.collectorPin);
  if (context.queue.startsActive(slot)) return pinToProcessor(context.workerPin);
  unpinFromProcessor();
  return false;
}

// A worker's thread. It takes no memory from the heap on any path, since a thread's first
// allocation may crash rather than fail where the address space is short (FreeBSD's malloc).
// Nor does it ever end: a worker that left parks, so no thread exit (with its unwinding, on
// FreeBSD) runs beside the collector.
void* runWorker(void* argument) {
  const auto* seat = static_cast<const WorkerSeat*>(argument);
  WorkerContext& context = *seat->context;
  if (context.twoProcessors) keepToProcessor(Keeper::worker, context, seat->slot);
  context.body(context.queue, seat->slot, context.pool, context.secrets[seat->slot]);
  parkThisThread();
}

// Keeps the collector on the first processor while it lives, on two processors.
class CollectorPin {
 public:
  explicit CollectorPin(const WorkerContext& context)
      : pinned_(context.twoProcessors && keepToProcessor(Keeper::collector, context)) {}
  ~CollectorPin() {
    if (pinned_) unpinFromProcessor();
  }
  CollectorPin(const CollectorPin&) = delete;
  CollectorPin& operator=(const CollectorPin&) = delete;

 private:
  const bool pinned_;
};

}  // namespace

void chunkWorker(ChunkQueue& queue, std::size_t slot, const CharPool& pool,
                 WorkerSecrets& secrets) {
  const auto poolSize = static_cast<std::uint32_t>(pool.length);
  for (;;) {
    // One draw per character, in order; drawn as a batch because that is cheaper.
    if (!drawManyBelow(secrets.stream, poolSize, secrets.draws, chunkSize)) {
      writeFully(STDERR_FILENO, drawFailedLine);  // one write, so lines never interleave
      queue.leave(slot);
      return;
    }
    for (std::size_t i = 0; i < chunkSize; ++i) secrets.chunk[i] = pool.chars[secrets.draws[i]];
    queue.put(slot, secrets.chunk);
  }
}

SleepFence sleepFenceFor(std::size_t length) {
  // Registering for the process's fence costs more than a short password's few sweeps save.
  return length > sleeperFenceBeyond ? SleepFence::sleeperSide : SleepFence::eachSide;
}

Generated generatePassword(std::int32_t length, OptionalCalls optionalCalls) {
  return generatePassword(length, GenerationSetup{.optionalCalls = optionalCalls});
}

Generated generatePassword(std::int32_t length, RandomBytesSource source) {
  return generatePassword(length, GenerationSetup{.source = source});
}

Generated generatePassword(std::int32_t length, const GenerationSetup& setup) {
  if (length <= 0) return {};
  if (charPool.length == 0) return {{}, GenerationError::emptyPool};
  const auto size = static_cast<std::size_t>(length);

  // The text is the only buffer of the length's size. It is made before any work starts, so a
  // length that cannot be served fails at once; chunks are then written straight into it. It
  // has pages of its own, even for a short password, so that they can be locked.
  Generated generated;
  if (!generated.password.reservePages(size)) return {{}, GenerationError::outOfMemory};
  WorkerContext* context = nullptr;
  const int drawing = setup.drawing;
  const int workers = drawing > 0 ? drawing : usableProcessorCount();
  const bool keepToProcessors = drawing == 0 && workers == 2 &&
                                setup.optionalCalls == OptionalCalls::make &&
                                keepsPairToProcessors(systemWakeRule());
  const SleepFence fence =
      setup.optionalCalls == OptionalCalls::make ? sleepFenceFor(size) : SleepFence::eachSide;
  try {
    // At a fixed count, one processor more than workers keeps them all active, and a window
    // that never ends keeps the rule from being asked.
    context = new WorkerContext{
        drawing > 0 ? ChunkQueue(workers, workers + 1, SIZE_MAX, fence)
                    : ChunkQueue(workers, workers, PacingRule::defaultWindow, fence),
        charPool,
        setup.body,
        keepToProcessors,
        {},
        {},
        {},
        {},
        nullptr};
    for (int i = 0; i < workers; ++i) {
      context->seats.push_back({context, static_cast<std::size_t>(i)});
    }
    if (context->twoProcessors) {
      context->collectorPin = pinForProcessor(0);
      context->workerPin = pinForProcessor(1);
    }
  } catch (const std::exception&) {  // std::bad_alloc: nothing was made
    return {{}, GenerationError::outOfMemory};
  }
  const auto workerCount = static_cast<std::size_t>(workers);
  if (!context->secretPages.reservePages(workerCount * sizeof(WorkerSecrets))) {
    return {{}, GenerationError::outOfMemory};
  }
  context->secrets = reinterpret_cast<WorkerSecrets*>(context->secretPages.unused());
  for (std::size_t i = 0; i < workerCount; ++i)
    new (&context->secrets[i]) WorkerSecrets(setup.source);

  // Every page that holds the secret stays out of core files, and out of swap as far as
  // RLIMIT_MEMLOCK allows. Locked first what carries every character, the slots; then each
  // worker's secrets on its own, so that a limit too small for all of them still covers some;
  // then as much of the text as the limit leaves.
  const std::span<const std::byte> slots = context->queue.slotMemory();
  const std::span<const char> workerPages = context->secretPages.mappedPages();
  const std::span<const char> text = generated.password.mappedPages();
  leaveOutOfCoreFiles(slots.data(), slots.size());
  leaveOutOfCoreFiles(workerPages.data(), workerPages.size());
  leaveOutOfCoreFiles(text.data(), text.size());
  lockInMemory(slots.data(), slots.size());
  for (std::size_t i = 0; i < workerCount; ++i) {
    lockInMemory(&context->secrets[i], sizeof(WorkerSecrets));
  }
  lockAsMuchAsAllowed(text.data(), text.size());

  // Worker i hands over through slot i; a worker that could not be started leaves at once. With
  // no worker at all, a start that failed for want of memory makes it the memory failure.
  const CollectorPin pin(*context);
  int started = 0;
  bool wantOfMemory = false;
  for (WorkerSeat& seat : context->seats) {
    const ThreadStart start = setup.starter(runWorker, &seat);
    if (start == ThreadStart::started) {
      ++started;
    } else {
      wantOfMemory |= start == ThreadStart::noMemory;
      context->queue.leave(seat.slot);
    }
  }
  if (started == 0) {
    return {{}, wantOfMemory ? GenerationError::outOfMemory : GenerationError::noWorkers};
  }

  // Takes exactly ceil(size / 16) chunks, several at a time when several are ready, and writes
  // each straight from its slot to the end of the text, in the order taken; the last one is cut
  // to fit. The chunk's bytes are the text's (TextByte), into room made above.
  std::size_t offset = 0;
  const auto place = [&](const Chunk& chunk) {
    const std::size_t count = std::min(chunkSize, size - offset);
    std::memcpy(generated.password.unused(), chunk.data(), count);
    generated.password.markWritten(count);
    offset += chunkSize;
  };
  while (offset < size) {
    const std::size_t wanted = (size - offset + chunkSize - 1) / chunkSize;
    if (context->queue.take(wanted, place) == 0) return {{}, GenerationError::randomSourceFailed};
  }

  context->queue.stopTaking();
  return generated;
}
