// The token connection across a lost device. A failed HID exchange means the
// device's handle is dead (the device was unplugged, perhaps plugged in
// again since): the library closes it, and the token that was connected on
// it loses its connection, since a re-plugged token starts afresh (its PIN
// no longer verified, its applet not selected). The next call opens the
// device again before its first exchange and redoes the session steps of the
// token that was connected on it (applet selection, FCI, host caches), but
// only for the token with the same card serial number. The fingerprint
// verification is the login library's and stays as it was.
#pragma once
#include <cstdint>

#include "tokenctl/s_result.h"
#include "tokenctl/token_records.h"

namespace tokenctl {

// selectDevice on the controller, remembering which device is open (a
// device opened ends a dropped one's wait to be opened again), and
// markNotOpened, forgetting it.
int selectTokenDevice(int device);
void markTokenDeviceNotOpened();

// Connects a listed record: opens its device, runs the fingerprint step when
// asked, resets the host caches, selects the applet and parses its FCI. A
// record whose connection was lost comes back only to the token it was.
S_RESULT connectRecord(TokenRecord& record, bool fingerprintStep);

// A failed HID exchange: close the device and drop the connection of the
// token on it.
void dropConnection();

// Before an exchange: when a dropped device waits to be opened again, the
// first exchange of a later call opens it (once per call; the others of that
// call get the same answer, until the call opens another device). 0 when
// there is nothing to resume.
S_RESULT resumeDroppedConnection();

// S_GetTokenList and S_OpenSession select their devices themselves.
void forgetDroppedDevice();

}  // namespace tokenctl
