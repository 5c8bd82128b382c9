// Sends one control verb to a running token emulator daemon: the
// lumora-emuctl program and the test fixture share it.
#pragma once
#include <string>
#include <vector>

namespace emu::wire {

struct ControlResult {
  bool ok = false;
  std::string output;  // the verb's output on success
  std::string error;   // why it failed otherwise
};

ControlResult sendControl(const std::string& socketPath, const std::vector<std::string>& args,
                          int timeoutMs = 30000);

}  // namespace emu::wire
