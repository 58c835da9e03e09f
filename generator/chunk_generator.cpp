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

}  // namespace

void chunkWorker(ChunkQueue& queue, const CharPool& pool, RandomBytesSource source) {
  const auto poolSize = static_cast<std::uint32_t>(pool.length);
  RandomStream stream(source);
  const std::size_t slot = queue.join();
  for (;;) {
    // One draw per character, in order; drawn as a batch because that is cheaper.
    std::uint32_t draws[chunkSize];
    if (!drawManyBelow(stream, poolSize, draws, chunkSize)) {
      writeFully(STDERR_FILENO, drawFailedLine);  // one write, so lines never interleave
      queue.leave();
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
  std::unique_ptr<Chunk[]> taken;
  try {
    context = new WorkerContext{ChunkQueue(workers, workers > 1), source, charPool};
    taken = std::make_unique<Chunk[]>(static_cast<std::size_t>(workers));
  } catch (const std::exception&) {  // std::bad_alloc
    delete context;
    return {{}, GenerationError::outOfMemory};
  }

  int started = 0;
  for (int i = 0; i < workers; ++i) {
    if (startDetachedThread(runWorker, context)) ++started;
  }
  for (int i = started; i < workers; ++i) context->queue.leave();
  if (started == 0) return {{}, GenerationError::noWorkers};

  // Takes exactly ceil(size / 16) chunks, several at a time when several are ready, and appends
  // them in the order taken; the last one is cut to fit.
  const auto maxTaken = static_cast<std::size_t>(workers);
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t wanted = std::min(maxTaken, (size - offset + chunkSize - 1) / chunkSize);
    const std::size_t got = context->queue.take(taken.get(), wanted);
    if (got == 0) return {{}, GenerationError::randomSourceFailed};
    for (std::size_t k = 0; k < got; ++k, offset += chunkSize) {
      const std::size_t count = std::min(chunkSize, size - offset);
      if (!appendUtf8(generated.password, std::span<const CodePoint>(taken[k].data(), count))) {
        return {{}, GenerationError::outOfMemory};  // only code points beyond ASCII can need more
      }
    }
  }

  context->queue.rest();
  return generated;
}
