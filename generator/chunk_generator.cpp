#include "generator/chunk_generator.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>

#include "generator/char_pool.h"
#include "platform/detached_thread.h"
#include "platform/processor_count.h"
#include "platform/thread_affinity.h"
#include "platform/write_fully.h"

namespace {

constexpr std::string_view drawFailedLine = "Error securely generating random character chunk!\n";

// What every worker of one generation shares. Never freed: the workers outlive the call.
struct WorkerContext {
  ChunkQueue queue;
  RandomBytesSource source;
  // The pool as it stood when generation started. Workers read this copy, so whatever the
  // caller does with charPool later (another generation, say) never races with them.
  CharPool pool;
};

void* runWorker(void* argument) {
  auto* context = static_cast<WorkerContext*>(argument);
  chunkWorker(context->queue, context->pool, context->source);
  return nullptr;
}

// Keeps the calling thread on the usable processor at `index` while it lives; none when -1.
class ProcessorPin {
 public:
  explicit ProcessorPin(int index) : pinned_(index >= 0 && pinToUsableProcessor(index)) {}
  ~ProcessorPin() {
    if (pinned_) unpinFromProcessor();
  }
  ProcessorPin(const ProcessorPin&) = delete;
  ProcessorPin& operator=(const ProcessorPin&) = delete;

 private:
  const bool pinned_;
};

}  // namespace

void chunkWorker(ChunkQueue& queue, const CharPool& pool, RandomBytesSource source) {
  const auto poolSize = static_cast<std::uint32_t>(pool.length);
  RandomStream stream(source);
  const std::size_t slot = queue.join();
  // On two processors the active worker keeps to the second and the collector to the first (see
  // generatePassword). A spare drops the collector's pin that it was started with, so that once
  // it takes over it does not share the collector's processor.
  if (usableProcessorCount() == 2) {
    if (queue.startsActive(slot)) {
      pinToUsableProcessor(1);
    } else {
      unpinFromProcessor();
    }
  }
  for (;;) {
    // One draw per character, in order; drawn as a batch because that is cheaper.
    std::uint32_t draws[chunkSize];
    if (!drawManyBelow(stream, poolSize, draws, chunkSize)) {
      writeFully(STDERR_FILENO, drawFailedLine);  // one write, so lines never interleave
      queue.leave(slot);
      return;
    }
    Chunk chunk;
    for (std::size_t i = 0; i < chunkSize; ++i) chunk[i] = pool.chars[draws[i]];
    queue.put(slot, chunk);
  }
}

Generated generatePassword(std::int32_t length) {
  return generatePassword(length, kernelRandomBytes);
}

Generated generatePassword(std::int32_t length, RandomBytesSource source) {
  if (length <= 0) return {};
  if (charPool.length == 0) return {{}, GenerationError::emptyPool};
  const auto size = static_cast<std::size_t>(length);

  // The text is the only buffer of the length's size. It is made before any work starts, so a
  // length that cannot be served fails at once; chunks are then written straight into it.
  Generated generated;
  if (!generated.password.reserve(size)) return {{}, GenerationError::outOfMemory};
  WorkerContext* context = nullptr;
  const int workers = usableProcessorCount();
  try {
    context = new WorkerContext{ChunkQueue(workers, workers), source, charPool};
  } catch (const std::exception&) {  // std::bad_alloc: nothing was made
    return {{}, GenerationError::outOfMemory};
  }

  // Two processors hold the collector and one active worker. Left alone, the scheduler often
  // packs both onto one of them, mostly when something else keeps the other busy; then every
  // chunk costs two context switches. Each keeps to a processor of its own instead, and a
  // neighbour's load costs a share of that processor, not a switch per chunk.
  const ProcessorPin pin(workers == 2 ? 0 : -1);
  int started = 0;
  for (int i = 0; i < workers; ++i) {
    if (startDetachedThread(runWorker, context)) ++started;
  }
  for (int i = started; i < workers; ++i) context->queue.leave(ChunkQueue::noSlot);
  if (started == 0) return {{}, GenerationError::noWorkers};

  // Takes exactly ceil(size / 16) chunks, several at a time when several are ready, and writes
  // each straight from its slot to the end of the text, in the order taken; the last one is cut
  // to fit.
  std::size_t offset = 0;
  bool fits = true;
  const auto place = [&](const Chunk& chunk) {
    const std::size_t count = std::min(chunkSize, size - offset);
    fits &= appendUtf8(generated.password, std::span<const CodePoint>(chunk.data(), count));
    offset += chunkSize;
  };
  while (offset < size) {
    const std::size_t wanted = (size - offset + chunkSize - 1) / chunkSize;
    if (context->queue.take(wanted, place) == 0) return {{}, GenerationError::randomSourceFailed};
    // Only code points beyond ASCII can need more room than the text was made with.
    if (!fits) return {{}, GenerationError::outOfMemory};
  }

  context->queue.rest();
  return generated;
}
