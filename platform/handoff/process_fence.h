// A fence issued by one thread that orders every running thread of the process: membarrier's
// expedited private command on Linux. With it, the thread that rarely fences (a waiter about to
// sleep) pays for both sides of a store-then-load handshake, and the other side needs only a
// compiler barrier.
#pragma once

// The two steps of the process-wide fence.
enum class ProcessFenceStep {
  enroll,  // registers the process for the fence (membarrier's REGISTER_PRIVATE_EXPEDITED)
  fence,   // the fence itself (membarrier's PRIVATE_EXPEDITED)
};

// One step as a system answers it: 0 when done, or an errno.
using ProcessFenceCall = int (*)(ProcessFenceStep step);

// The system's own steps: membarrier on Linux; noProcessFence elsewhere.
int systemProcessFence(ProcessFenceStep step);

// What a system without the fence answers: ENOSYS for each step (the build for other systems,
// and tests).
int noProcessFence(ProcessFenceStep step);

// Enrolls the process through `call` and tries one fence: whether both were done. Whatever
// refuses (a system without the call, an old kernel, a filter), the answer is no, and the
// caller keeps a fence on each side.
bool enrollProcessFence(ProcessFenceCall call);

// Whether the system's fence is to be had: enrollProcessFence(systemProcessFence), asked by the
// first caller only, since enrolling once holds for the whole process and its answer cannot
// change.
bool processFenceReady();

// Orders the caller's earlier stores before its later loads, and every other running thread's
// accesses likewise, as if each ran a sequentially consistent fence. Only after
// processFenceReady() said yes; a refusal then (which its one fence ruled out) ends the process.
void processFence();
