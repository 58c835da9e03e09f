// A forked child that confines itself, and how its end is read: what every system's
// confinement tests share.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/secret/sandbox.h"
#include "tests/process_runner.h"

// The exit of a confined child that found no confinement, and of one that failed to confine.
inline constexpr int foundNoConfinement = 3, failedToConfine = 2;

// In a forked child: confines it, or ends it with one of the exits above.
inline void confineOrExit() {
  const Confinement outcome = confineProcess().outcome;
  if (outcome == Confinement::unavailable) _exit(foundNoConfinement);
  if (outcome != Confinement::confined) _exit(failedToConfine);
}

// Whether a child that ended with `status` found no confinement where none is to be had (an
// emulator, a build without); where it must work, that is a failure like any other.
inline bool noConfinementHere(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == foundNoConfinement &&
         (!QUORVEL_SANDBOX || throughEmulator());
}

// How a forked child ended that confined itself, ran `body` and exited 0; -1 when no child.
template <class Body>
int statusOfConfinedChild(Body body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    confineOrExit();
    body();
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child ? status : -1;
}

// The reason a test gives for a skip where no confinement is to be had.
inline constexpr const char* noConfinementReason =
    "skipped: no confinement here (an emulator, or a build without)";

// A file of the parent's, open on a descriptor that a child inherits, unlinked at once: it holds
// "secret!\n".
struct InheritedFile {
  int fd = -1;
  InheritedFile() {
    char path[] = "/tmp/quorvel-inherited-XXXXXX";
    fd = mkstemp(path);
    if (fd < 0) return;
    unlink(path);
    if (write(fd, "secret!\n", 8) != 8) close(fd), fd = -1;
  }
  ~InheritedFile() {
    if (fd >= 0) close(fd);
  }
  InheritedFile(const InheritedFile&) = delete;
  InheritedFile& operator=(const InheritedFile&) = delete;
  // The file's first byte now, or 0.
  char first() const {
    char byte = 0;
    return pread(fd, &byte, 1, 0) == 1 ? byte : 0;
  }
};

// A way to map an inherited file: to read it, or to write it.
struct MappingCase {
  const char* what;
  int protection;
  int flags;
};

// Both ways.
inline constexpr MappingCase mappingCases[] = {
    {"read through a private mapping", PROT_READ, MAP_PRIVATE},
    {"written through a shared mapping", PROT_READ | PROT_WRITE, MAP_SHARED},
};

// The exit of a child whose mapping was refused.
inline constexpr int mappingFailed = 4;

// Whether `status` is how this system ends a confined child whose mapping of an inherited
// descriptor it refused; each system's test file says how.
bool mappingRefused(int status);

// In a child: maps `fd` as `c` says and writes through it where it may, or exits mappingFailed.
inline void mapAndTouch(int fd, const MappingCase& c) {
  void* pages = mmap(nullptr, 4096, c.protection, c.flags, fd, 0);
  if (pages == MAP_FAILED) _exit(mappingFailed);
  if (c.protection & PROT_WRITE) static_cast<char*>(pages)[0] = 'S';
}
