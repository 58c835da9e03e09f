// What both systems share: FreeBSD's steps as a seam (confineWith), which Linux's tests feed
// too, and whether an outcome stops the program.
#include "platform/secret/sandbox.h"

#include <cerrno>

namespace {

// ENOTCAPABLE where the system has it: a descriptor already narrower than asked.
#if defined(ENOTCAPABLE)
constexpr int alreadyNarrower = ENOTCAPABLE;
#else
constexpr int alreadyNarrower = -1;
#endif

ConfinementResult refused(ConfinementStep step) { return {Confinement::failed, step}; }

}  // namespace

ConfinementResult confineWith(const ConfinementSteps& steps) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (steps.narrowDescriptor(fd) == 0) continue;
    if (errno == EBADF || errno == alreadyNarrower) continue;
    if (errno == ENOSYS) return {Confinement::unavailable};
    return refused(ConfinementStep::descriptor);
  }
  if (steps.closeInherited() != 0) return refused(ConfinementStep::inheritedDescriptors);
  if (steps.enter() == 0) return {Confinement::confined};
  if (errno == ENOSYS) return {Confinement::unavailable};
  return refused(ConfinementStep::capabilityMode);
}

bool mustStop(Confinement outcome) {
#if QUORVEL_REQUIRE_SANDBOX
  return outcome != Confinement::confined;
#else
  return outcome == Confinement::failed;
#endif
}
