// A system with neither seccomp nor Capsicum: nothing confines the process.
#include "platform/secret/sandbox.h"

ConfinementResult confineProcess() { return {Confinement::unavailable}; }
