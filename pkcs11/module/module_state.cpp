/*
 * Keeps the one state object of the process, which attachProcess() fills and detachProcess()
 * empties. The entry points ask moduleUsable(), which reports a flag raised as the last step of a
 * successful attach.
 */
#include "module_state.h"

#include "log/log_facade.h"
#include "module/shared_memory.h"
#include "platform/dynload.h"
#include "platform/lasting.h"

namespace qeln::module {

ModuleState& moduleState() {
  // Threads of the host may still call in while the process exits.
  static plat::Lasting<ModuleState> state;
  return *state;
}

ControlApi& controlApi() { return moduleState().control; }

bool attachProcess(const void* moduleAddress) {
  ModuleState& st = moduleState();
  st.mutex = std::make_unique<MutexWin32>();
  // A null mapping does not stop the attach; a missing control library does, and the mutex and
  // mapping made so far then stay until detach.
  st.sharedView = initSharedMemory();
  std::string path = plat::siblingPath(moduleAddress, "LumoraControl.dll");
  if (path.empty()) {
    st.attachProblem = "cannot form the path of LumoraControl.dll beside the module";
    base::logError("%s", st.attachProblem.c_str());
    return false;
  }
  std::string problem;
  if (!st.control.load(path, &problem)) {
    st.attachProblem = problem;
    return false;
  }
  st.attachProblem.clear();
  st.attached = true;
  return true;
}

void detachProcess() {
  ModuleState& st = moduleState();
  st.control.unload();
  base::logDebug("%s FreeLibrary success", "DllMain");
  st.mutex.reset();
  st.sharedView.reset();
  base::logDebug("%s success.", "clearSharedMemory");
  st.attached = false;
  // Swapping with a temporary frees the text's buffer, which clear() could keep allocated.
  std::string().swap(st.attachProblem);
}

bool moduleUsable() { return moduleState().attached; }

}  // namespace qeln::module
