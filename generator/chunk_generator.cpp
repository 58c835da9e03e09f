#include "generator/chunk_generator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
};

void* runWorker(void* argument) {
  auto* context = static_cast<WorkerContext*>(argument);
  chunkWorker(context->queue, context->source);
  return nullptr;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

void chunkWorker(ChunkQueue& queue, RandomBytesSource source) {
  const auto poolSize = static_cast<std::uint32_t>(charPool.length);
  RandomStream stream(source);
  for (;;) {
    Chunk chunk;
    for (CodePoint& c : chunk) {
      const std::optional<std::uint32_t> r = drawBelow(stream, poolSize);
      if (!r) {
        writeFully(STDERR_FILENO, drawFailedLine);  // one write, so lines never interleave
        queue.leave();
        return;
      }
      c = charPool.chars[*r];
    }
    queue.put(chunk);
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
  std::string text;
  WorkerContext* context = nullptr;
  const int workers = usableProcessorCount();
  try {
    text.reserve(size);
    context = new WorkerContext{ChunkQueue(workers, usableProcessorCount() > 1), source};
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error on 32-bit targets
    return {{}, GenerationError::outOfMemory};
  }

  int started = 0;
  for (int i = 0; i < workers; ++i) {
    if (startDetachedThread(runWorker, context)) ++started;
  }
  for (int i = started; i < workers; ++i) context->queue.leave();
  if (started == 0) return {{}, GenerationError::noWorkers};

  for (std::size_t offset = 0; offset < size; offset += chunkSize) {
    const std::optional<Chunk> chunk = context->queue.take();
    if (!chunk) return {{}, GenerationError::randomSourceFailed};
    const std::size_t count = std::min(chunkSize, size - offset);
    std::copy_n(chunk->begin(), count, result.get() + offset);
  }

  try {
    appendUtf8(text, std::span<const CodePoint>(result.get(), size));
  } catch (const std::exception&) {
    return {{}, GenerationError::outOfMemory};
  }
  return {std::move(text), GenerationError::none};
}
