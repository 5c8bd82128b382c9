// What the module sets up when a process loads it, for every entry point:
// the module mutex, the shared mapping and the bound token control library.
#pragma once
#include <memory>
#include <string>

#include "module/control_api.h"
#include "module/module_mutex.h"
#include "platform/file_mapping.h"

namespace qeln::module {

struct ModuleState {
  std::unique_ptr<Mutex> mutex;
  std::unique_ptr<plat::FileMapping> sharedView;
  ControlApi control;
  // Empty while the module is usable; else why the attach failed.
  std::string attachProblem;
  bool attached = false;
};

ModuleState& moduleState();
ControlApi& controlApi();

// Process attach: mutex, shared memory, then the control library beside the
// module that contains `moduleAddress`. False when the library or a name is
// missing (the module is then unusable, and attachProblem says why).
bool attachProcess(const void* moduleAddress);
void detachProcess();

// True when the entry points may work.
bool moduleUsable();

}  // namespace qeln::module
