#include "generator/chunk_generator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "generator/char_pool.h"
#include "platform/detached_thread.h"
#include "platform/huge_pages.h"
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

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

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

  // Both buffers are made before any work starts, so a length that cannot be served fails at
  // once. calloc checks size * 4 for overflow itself.
  const std::unique_ptr<CodePoint[], FreeDeleter> result(
      static_cast<CodePoint*>(std::calloc(size, sizeof(CodePoint))));
  if (!result) return {{}, GenerationError::outOfMemory};
  adviseHugePages(result.get(), size * sizeof(CodePoint));
  std::string text;
  WorkerContext* context = nullptr;
  const int workers = usableProcessorCount();
  try {
    text.reserve(size);
    adviseHugePages(text.data(), size);
    context = new WorkerContext{ChunkQueue(workers, workers > 1), source, charPool};
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error on 32-bit targets
    return {{}, GenerationError::outOfMemory};
  }

  int started = 0;
  for (int i = 0; i < workers; ++i) {
    if (startDetachedThread(runWorker, context)) ++started;
  }
  for (int i = started; i < workers; ++i) context->queue.leave();
  if (started == 0) return {{}, GenerationError::noWorkers};

  // Takes exactly ceil(size / 16) chunks, several at a time when several are ready, and places
  // them in the order taken; the last one is cut to fit.
  std::vector<Chunk> taken(static_cast<std::size_t>(workers));
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t wanted = std::min(taken.size(), (size - offset + chunkSize - 1) / chunkSize);
    const std::size_t got = context->queue.take(taken.data(), wanted);
    if (got == 0) return {{}, GenerationError::randomSourceFailed};
    for (std::size_t k = 0; k < got; ++k, offset += chunkSize) {
      if (size - offset >= chunkSize) {
        std::memcpy(result.get() + offset, taken[k].data(), sizeof(Chunk));  // fixed size: fast
      } else {
        std::copy_n(taken[k].begin(), size - offset, result.get() + offset);
      }
    }
  }

  context->queue.rest();

  try {
    appendUtf8(text, std::span<const CodePoint>(result.get(), size));
  } catch (const std::exception&) {
    return {{}, GenerationError::outOfMemory};
  }
  return {std::move(text), GenerationError::none};
}
