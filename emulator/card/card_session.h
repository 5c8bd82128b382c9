// Transient state the applets share; gone at every power cycle.
#pragma once

namespace emu {

struct CardSession {
  // Survives a SELECT (another process's selection must not log this one
  // out); cleared by a power cycle and by the close command.
  bool pinVerified = false;
  // Test control: the next N key generations give a short modulus.
  int shortModulusCount = 0;
};

}  // namespace emu
