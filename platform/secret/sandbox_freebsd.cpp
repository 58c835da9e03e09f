// FreeBSD's confinement: Capsicum's steps, taken through confineWith (sandbox.cpp).
#include "platform/secret/sandbox.h"

#include <pthread.h>
#include <sys/capsicum.h>
#include <unistd.h>

namespace {

#if QUORVEL_SANDBOX
int narrowDescriptor(int fd) {
  cap_rights_t rights;
  // CAP_EVENT, since poll answers POLLNVAL at once for a descriptor without it, which would
  // make writeFully's wait for a full pipe spin.
  if (fd == STDIN_FILENO) {
    cap_rights_init(&rights);
  } else {
    cap_rights_init(&rights, CAP_WRITE, CAP_EVENT);
  }
  return cap_rights_limit(fd, &rights);
}

// Capability mode takes away the namespaces, not the descriptors held: one left open by the
// parent could still be read, written or mapped.
int closeInherited() { return close_range(3, ~0U, 0); }

int enterCapabilityMode() {
  // What libthr reads with sysctls not open in capability mode (kern.usrstack, the stack limit,
  // the processor count) it reads when it first initialises; pthread_self makes sure that has
  // happened. The page size comes from the auxiliary vector.
  (void)pthread_self();
  (void)sysconf(_SC_PAGESIZE);
  return cap_enter();
}
#endif

}  // namespace

ConfinementResult confineProcess() {
#if QUORVEL_SANDBOX
  return confineWith({narrowDescriptor, closeInherited, enterCapabilityMode});
#else
  return {Confinement::unavailable};
#endif
}
