// The fixture certificates' folder and the openssl command's output, for
// the certificate tests.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace x509test {

inline std::string fixturePath(const std::string& name) {
  const char* dir = std::getenv("LUMORA_FIXTURES");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

// The output of a command, without its last line feeds.
inline std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  if (pipe != nullptr) pclose(pipe);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace x509test
