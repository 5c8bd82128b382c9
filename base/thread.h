// The toolkit's thread API: POSIX-shaped C calls exported from the PKCS#11
// module under QVThread_. A mutex is recursive and reports an owner that
// ended while holding it (0x80); a condition is an auto-reset event.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Gives the marked function default visibility, so it stays in the module's dynamic symbol table
// even when the build hides symbols by default.
#define QV_EXPORT __attribute__((visibility("default")))

// Success is 0 and has no enumerator. Only QV_THREAD_UNAVAILABLE is negative, so a POSIX-style
// test for a result below zero misses the other three; compare with 0 instead.
enum QVThreadStatus {
  QV_THREAD_NULL_ARGUMENT = 3001,
  QV_THREAD_NOT_SUPPORTED = 3003,
  QV_THREAD_UNAVAILABLE = -1,
  QV_THREAD_WAIT_ABANDONED = 0x80,
};

// The three handles point to structs that are only declared here. Callers can hold and pass them
// but cannot look inside, so a layout can change without breaking them.
typedef struct QVMutexObject* QVMutex;
typedef struct QVCondObject* QVCond;
typedef struct QVThreadObject* QVThread;
typedef void* (*QVThreadStart)(void*);

// Relative time-out of QVThread_CondTimedwait.
typedef struct QVTimeout {
  // Counted from the call, unlike the absolute deadline of pthread_cond_timedwait: a wait of 1.5 s
  // is seconds 1 and nanoseconds 500000000.
  int32_t seconds;
  int32_t nanoseconds;
} QVTimeout;

QV_EXPORT int QVThread_MutexInit(QVMutex* out, const void* attributes);
QV_EXPORT int QVThread_MutexDestroy(QVMutex mutex);
QV_EXPORT int QVThread_MutexLock(QVMutex mutex);
QV_EXPORT int QVThread_MutexUnlock(QVMutex mutex);
QV_EXPORT int QVThread_CondInit(QVCond* out, const void* attributes);
QV_EXPORT int QVThread_CondDestroy(QVCond cond);
QV_EXPORT int QVThread_CondSignal(QVCond cond);
QV_EXPORT int QVThread_CondWait(QVCond cond, QVMutex mutex);
QV_EXPORT int QVThread_CondTimedwait(QVCond cond, QVMutex mutex, const QVTimeout* timeout);
QV_EXPORT int QVThread_CondBroadcast(QVCond cond);
QV_EXPORT int QVThread_Create(QVThread* out, const void* attributes, QVThreadStart start, void* argument);
// The result has the type that QVThreadStart returns, one pointer level up.
QV_EXPORT int QVThread_Join(QVThread thread, void** result);
QV_EXPORT int QVThread_Detach(QVThread thread);
QV_EXPORT int QVThread_Pause(void);
QV_EXPORT int QVThread_Getpid(void);
// Returns an int and not a QVThread, so the value cannot be handed to QVThread_Join or
// QVThread_Detach.
QV_EXPORT int QVThread_Self(void);
QV_EXPORT void QVThread_FreeTypes(void* block);

// Not supported (3003).
QV_EXPORT int QVThread_AttrGetschedparam(const void* attributes, void* parameters);
QV_EXPORT int QVThread_AttrSetschedparam(void* attributes, const void* parameters);

// Not available on this platform (-1).
QV_EXPORT int QVThread_Waitpid(int pid, int* status, int options);
QV_EXPORT int QVThread_Wait(int* status);
// The -1 is also what POSIX fork returns on failure, so a caller that already handles a failed
// fork takes that path.
QV_EXPORT int QVThread_Fork(void);
QV_EXPORT int QVThread_Getppid(void);
// Check this and the four length calls below before using them as a size: -1 converted to size_t
// becomes the largest value there is.
QV_EXPORT int QVThread_AttrLength(void);
QV_EXPORT int QVThread_CondAttrLength(void);
QV_EXPORT int QVThread_CondLength(void);
QV_EXPORT int QVThread_MutexAttrLength(void);
QV_EXPORT int QVThread_MutexLength(void);

// Accepted and ignored (0).
QV_EXPORT int QVThread_AttrDestroy(void* attributes);
// As the call is ignored, a 0 from this or the other getters is no sign that the output was
// written; set the variable beforehand.
QV_EXPORT int QVThread_AttrGetdetachstate(const void* attributes, int* state);
QV_EXPORT int QVThread_AttrGetinheritsched(const void* attributes, int* inherit);
QV_EXPORT int QVThread_AttrGetschedpolicy(const void* attributes, int* policy);
QV_EXPORT int QVThread_AttrGetscope(const void* attributes, int* scope);
// The size is 64 bits wide on every target, where POSIX uses size_t.
QV_EXPORT int QVThread_AttrGetstacksize(const void* attributes, uint64_t* size);
QV_EXPORT int QVThread_AttrInit(void* attributes);
QV_EXPORT int QVThread_AttrSetdetachstate(void* attributes, int state);
QV_EXPORT int QVThread_AttrSetinheritsched(void* attributes, int inherit);
QV_EXPORT int QVThread_AttrSetschedpolicy(void* attributes, int policy);
QV_EXPORT int QVThread_AttrSetscope(void* attributes, int scope);
QV_EXPORT int QVThread_AttrSetstacksize(void* attributes, uint64_t size);
// C linkage makes this exact spelling the exported symbol, so changing it breaks programs that
// bind to it by name.
QV_EXPORT int QVThread_CondAttrDestory(void* attributes);
QV_EXPORT int QVThread_CondAttrInit(void* attributes);
QV_EXPORT int QVThread_MutexAttrDestroy(void* attributes);
QV_EXPORT int QVThread_MutexAttrGettype(const void* attributes, int* type);
QV_EXPORT int QVThread_MutexAttrInit(void* attributes);
QV_EXPORT int QVThread_MutexAttrSetpshared(void* attributes, int shared);
QV_EXPORT int QVThread_MutexAttrSettype(void* attributes, int type);
QV_EXPORT int QVThread_Setsid(void);

#ifdef __cplusplus
}
#endif
