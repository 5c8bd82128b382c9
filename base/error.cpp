/*
 * Keeps the last error in a thread-local record that QVError_Set overwrites whole and the getters
 * read. The message pointer leads into that record, so the next set on the same thread changes its
 * text.
 */
#include "base/error.h"

#include <cstring>

namespace {

struct LastError {
  int code = 0;
  char message[QV_ERROR_MESSAGE_SIZE] = {};
  int reserved = 0;
  int value = 0;
};

thread_local LastError t_lastError;

}  // namespace

extern "C" {

int QVError_Set(int code, const char* message, int value) {
  LastError& e = t_lastError;
  e.code = code;
  // A null message leaves the text empty rather than keeping the previous one.
  e.message[0] = '\0';
  if (message != nullptr) {
    std::strncpy(e.message, message, sizeof e.message - 1);
    e.message[sizeof e.message - 1] = '\0';
  }
  e.reserved = 0;
  e.value = value;
  return 0;
}

int QVError_GetCode(void) { return t_lastError.code; }
const char* QVError_GetMessage(void) { return t_lastError.message; }
int QVError_GetValue(void) { return t_lastError.value; }

}  // extern "C"
