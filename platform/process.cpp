#include "process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t currentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

bool processAlive(uint32_t pid) {
  if (pid == 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

uint64_t processStartTime(uint32_t pid) {
  if (pid == 0) return 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return 0;
  char line[1024];
  const size_t n = fread(line, 1, sizeof line - 1, file);
  fclose(file);
  line[n] = '\0';
  // The command name (field 2) may hold blanks and parentheses: count the
  // fields from its closing parenthesis, the last one on the line.
  const char* at = strrchr(line, ')');
  if (at == nullptr) return 0;
  ++at;  // the blank in front of field 3; the start time is field 22
  for (int field = 3; field < 22 && at != nullptr; ++field) {
    at = strchr(at + 1, ' ');
  }
  return at != nullptr ? strtoull(at + 1, nullptr, 10) : 0;
}

}  // namespace plat
