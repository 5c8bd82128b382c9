// What a shell command prints on its standard output (empty when it cannot
// be run), for the tests that ask outside tools.
#pragma once
#include <cstdio>
#include <string>

namespace lumora::test {

inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

}  // namespace lumora::test
