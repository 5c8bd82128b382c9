// Internal: a small file in the per-user runtime folder, mapped shared, that
// holds a process-shared synchronisation object (mutex or event).
#pragma once
#include <cstddef>
#include <string>

namespace plat {

using SharedInit = void (*)(void* memory);
using SharedCheck = bool (*)(const void* memory);

// Opens (and when `create`, creates) the file at `path`, sized `size`, and maps
// it. A file that is new or not yet initialised is initialised under an
// exclusive flock. Returns the descriptor (and the mapping in `memory`), or -1.
int openSharedObject(const std::string& path, size_t size, bool create, SharedInit init,
                     SharedCheck initialised, void** memory, std::string* error);

}  // namespace plat
