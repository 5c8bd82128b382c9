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

ControlState& controlState() {
  static ControlState state;
  return state;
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
