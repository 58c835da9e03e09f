// Keeping a thread on one processor.
#pragma once

#include <vector>

// An affinity mask that holds one processor, made ahead of time so that pinning a thread to it
// takes no memory: a worker must never allocate (see platform/handoff/detached_thread.h).
struct ProcessorPin {
  std::vector<unsigned long> words;  // laid out as cpu_set_t; empty when there is nothing to pin
};

// The pin to the processor at `index` (counted modulo their number) among those the process
// could use at start; empty when that mask could not be read or the memory was not there.
ProcessorPin pinForProcessor(int index);

// Restricts the calling thread to `pin`'s processor. False when the pin is empty or the system
// refused; the thread then runs where it may. Allocates nothing.
bool pinToProcessor(const ProcessorPin& pin);

// Lets the calling thread run on every processor the process could use at start again.
// Allocates nothing.
void unpinFromProcessor();
