// The test runner's main: GoogleTest's, plus a note of every skipped test and its reason in the
// file QUORVEL_SKIP_LOG names, which ctest prints after its run (tests/skip_reasons.sh): ctest
// itself says only "Skipped".

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class SkipNotes : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult* result = test.result();
    if (result == nullptr || !result->Skipped()) return;
    std::string line = std::string("skipped: ") + test.test_suite_name() + "." + test.name() + ":";
    for (int k = 0; k < result->total_part_count(); ++k) {
      const testing::TestPartResult& part = result->GetTestPartResult(k);
      if (part.skipped() && part.message() != nullptr) line += std::string(" ") + part.message();
    }
    line += "\n";
    // One write of a short line to a file opened for appending, so parallel tests never mix
    // their lines.
    const int fd = open(QUORVEL_SKIP_LOG, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line.data(), line.size()) < 0) {
      // Nothing to do: the note is a courtesy, the test's result stands.
    }
    close(fd);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SkipNotes);
  return RUN_ALL_TESTS();
}
