// processorMilliseconds on Linux: the child's utime and stime in /proc/PID/stat.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/process_runner.h"

long processorMilliseconds(pid_t pid) {
  // utime and stime, the 12th and 13th fields after the command's closing parenthesis.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  long ticks = 0;
  for (int k = 1; k <= 13 && fields >> field; ++k) {
    if (k >= 12) ticks += std::atol(field.c_str());
  }
  return fields ? ticks * 1000 / sysconf(_SC_CLK_TCK) : -1;
}
