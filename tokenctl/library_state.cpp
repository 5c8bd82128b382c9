#include "tokenctl/library_state.h"

#include <algorithm>
#include <vector>

namespace tokenctl {
namespace {
std::vector<ConnectionResetHandler>& resetHandlers() {
  static std::vector<ConnectionResetHandler> handlers;
  return handlers;
}
}  // namespace

namespace {
// Not a static object: the library's unload hook deletes the controller
// itself and must not find the state destroyed before it runs.
ControlState* gState = nullptr;
}  // namespace

ControlState& controlState() {
  if (gState == nullptr) gState = new ControlState;
  return *gState;
}

void releaseControlState() {
  delete gState;
  gState = nullptr;
}

void addConnectionResetHandler(ConnectionResetHandler handler) {
  auto& handlers = resetHandlers();
  if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
}

void runConnectionResetHandlers() {
  for (ConnectionResetHandler handler : resetHandlers()) handler();
}

void resetControlState() {
  ControlState& s = controlState();
  s.controller.reset();
  s = ControlState{};
}

}  // namespace tokenctl
