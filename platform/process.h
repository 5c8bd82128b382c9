// Process and thread ids as the system prints and records them.
#pragma once
#include <cstdint>

namespace plat {

uint32_t currentProcessId();
uint32_t currentThreadId();
// True while a process with that id exists.
bool processAlive(uint32_t pid);

}  // namespace plat
