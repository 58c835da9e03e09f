// Compiled as one platform folder's files are, this includes a header of another folder
// (QUORVEL_PROBE_HEADER): it must not be found.
#include QUORVEL_PROBE_HEADER
