// Fingerprint login: a modal prompt that verifies a finger on the device of
// a sensor controller handed in by the caller, remembered for the life of
// the process. Loaded by file name ("LumoraTokenAuth.dll") and bound by name.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
class CCtrlOrvaneSensor;
extern "C" {
#else
typedef struct CCtrlOrvaneSensor CCtrlOrvaneSensor;
#endif

// FingerprintLoginResult
enum {
  BIOAUTH_VERIFIED = 0,
  BIOAUTH_CANCELLED = 105,        // the user cancelled, or the prompt could not be shown
  BIOAUTH_NOT_ENROLLED = 131,     // no fingerprint enrolled on the device
  BIOAUTH_TIMEOUT = 132,
  BIOAUTH_TOO_MANY_MISMATCHES = 133,  // the sixth mismatch within one prompt
  BIOAUTH_NOT_CONNECTED = 135,    // no controller, or a controller that is not opened
};

// Returns 0 at once while a verification is remembered; otherwise shows the
// prompt on the controller's device.
int32_t BioAuthLogin(CCtrlOrvaneSensor* controller);
// Forgets the verification; returns 0.
int32_t BioAuthLogout(void);

typedef int32_t (*BioAuthLoginFn)(CCtrlOrvaneSensor*);
typedef int32_t (*BioAuthLogoutFn)(void);

#ifdef __cplusplus
}
#endif
