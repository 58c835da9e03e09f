// Keeping a thread on one processor.
#pragma once

// Restricts the calling thread to the processor at `index` (counted modulo their number) among
// those the process could use at start, so it never leaves a processor of that mask. False when
// the system refused; the thread then runs where it may.
bool pinToUsableProcessor(int index);

// Lets the calling thread run on every processor the process could use at start again.
void unpinFromProcessor();
