// The last-error record. Each thread keeps its own, so that one thread's
// failure never shows up as another's.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define QV_ERROR_MESSAGE_SIZE 128

// Stores code, message (cut to 127 characters) and value; returns 0.
int QVError_Set(int code, const char* message, int value);
int QVError_GetCode(void);
// The stored message and value of the calling thread.
const char* QVError_GetMessage(void);
int QVError_GetValue(void);

#ifdef __cplusplus
}
#endif
