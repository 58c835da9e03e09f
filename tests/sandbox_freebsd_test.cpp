// FreeBSD's confinement: confined children find no file and no inherited descriptor.
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/confined_child.h"

namespace {

// The exit of a child whose open was refused by capability mode.
constexpr int openRefused = 4;

// A confined process that tries to open a file is refused: capability mode has no namespace.
TEST(Confinement, AConfinedProcessCannotOpenAFile) {
  const int status = statusOfConfinedChild([] {
    if (open("/etc/passwd", O_RDONLY) < 0 && errno == ECAPMODE) _exit(openRefused);
  });
  ASSERT_NE(status, -1);
  if (noConfinementHere(status)) GTEST_SKIP() << noConfinementReason;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == openRefused) << status;
}

}  // namespace

// FreeBSD closed the inherited descriptor before capability mode: the mapping finds none.
bool mappingRefused(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == mappingFailed;
}
