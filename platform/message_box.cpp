/*
 * Passes each message to the installed handler or, with none, prints it to stderr and returns a
 * default answer.
 */
#include "message_box.h"

#include <cstdio>
#include <mutex>

namespace plat {

namespace {
std::mutex gMutex;
MessageBoxHandler gHandler;

// The mask drops the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x4 and answers
// IDYES.
int defaultAnswer(uint32_t type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }
}  // namespace

int messageBox(const std::string& text, const std::string& caption, uint32_t type) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Called from a copy after the lock is released, so a handler may itself open a box or replace
    // the handler without deadlock.
    handler = gHandler;
  }
  if (handler) return handler(MessageBoxRequest{text, caption, type});
  fprintf(stderr, "[%s] %s\n", caption.empty() ? "message" : caption.c_str(), text.c_str());
  return defaultAnswer(type);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(gMutex);
  MessageBoxHandler previous = std::move(gHandler);
  gHandler = std::move(handler);
  return previous;
}

}  // namespace plat
