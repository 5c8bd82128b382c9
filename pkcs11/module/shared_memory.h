// The shared mapping in which token objects are mirrored for all processes.
#pragma once
#include <cstddef>
#include <memory>

#include "platform/file_mapping.h"

namespace qeln::module {

constexpr size_t kSharedMemorySize = 5242816;  // 0x4FFFC0

// Opens "LumoraToken10" (or its fallback name); the first process to attach
// starts from zeroed memory, later ones see what is there. Null on failure.
std::unique_ptr<plat::FileMapping> initSharedMemory();

}  // namespace qeln::module
