// Process and thread ids as the system prints and records them.
#pragma once
#include <cstdint>

namespace plat {

uint32_t currentProcessId();
uint32_t currentThreadId();
// True while a process with that id exists.
bool processAlive(uint32_t pid);
// When the process started, in clock ticks after boot; 0 when it cannot be
// read. With the id it tells a process from a later one given the same id.
uint64_t processStartTime(uint32_t pid);

}  // namespace plat
