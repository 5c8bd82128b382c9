#pragma once
#include <unistd.h>

#include <string>

// Names unique to this test process, so test programs can run side by side.
inline std::string uniqueName(const std::string& base) {
  return base + "_" + std::to_string(getpid());
}
