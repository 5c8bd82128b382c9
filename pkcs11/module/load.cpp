// What runs when a process loads and unloads the module: the toolkit's
// start-up first, then the process-attach step; at unload, in reverse, the
// detach step, the module's log file, then the toolkit's clean-up, so that a
// dlclose leaves nothing allocated behind.
#include "base/toolkit_bridge.h"
#include "log/log_facade.h"
#include "module/module_state.h"

namespace {

__attribute__((constructor)) void moduleLoaded() {
  qeln::base::toolkitStartup();
  qeln::module::attachProcess(reinterpret_cast<const void*>(&moduleLoaded));
}

// Runs before the debug sink closes its file (the sink's destructor has the
// lowest priority), so the detach lines still reach it.
__attribute__((destructor)) void moduleUnloaded() {
  qeln::module::detachProcess();
  qeln::base::closeLog();
  qeln::base::toolkitCleanup();
}

}  // namespace
