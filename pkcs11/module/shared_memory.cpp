/*
 * Opens the shared mapping under its main name, then under a second one, and hands ownership to
 * the caller.
 */
#include "shared_memory.h"

#include <string>

#include "log/log_facade.h"

namespace qeln::module {

std::unique_ptr<plat::FileMapping> initSharedMemory() {
  std::string error;
  auto view = plat::FileMapping::open("LumoraToken10", kSharedMemorySize, &error);
  if (!view) {
    base::logDebug("%s CreateFileMapping Tavrine10P1.", "initSharedMemory");
    view = plat::FileMapping::open("Tavrine10P1", kSharedMemorySize, &error);
    if (!view) {
      // By now the second attempt has reused the error text, so this line describes the fallback
      // name's failure.
      base::logDebug("%s CreateFileMapping fail: [%s]", "initSharedMemory", error.c_str());
      return nullptr;
    }
  }
  base::logDebug("%s CreateFileMapping success.", "initSharedMemory");
  base::logDebug("%s MapViewOfFile success.", "initSharedMemory");
  return view;
}

}  // namespace qeln::module
