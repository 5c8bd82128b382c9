#include "tokenctl/connection.h"

#include <algorithm>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/fci.h"
#include "tokenctl/fingerprint_login.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

bool sameToken(const TokenRecord& record) {
  if (TOOL_SCardTransmit(apduGetData(kObjTokenInfo, kTokenInfoLength)) != S_SUCCESS) return false;
  return sameCardSerial(record, responseData(), static_cast<size_t>(responseLength()));
}

}  // namespace

int selectTokenDevice(int device) {
  ControlState& s = controlState();
  if (!s.controller) return -1;
  const int result = s.controller->selectDevice(device);
  s.openDevice = result == device ? device : -1;
  // The exchanges go to the device now open: a device dropped before,
  // within this call or an earlier one, no longer answers for them, and the
  // later calls stay on this one instead of opening the dropped one again.
  if (s.openDevice >= 0) s.droppedDevice = -1;
  return result;
}

void markTokenDeviceNotOpened() {
  ControlState& s = controlState();
  if (s.controller) s.controller->markNotOpened();
  s.openDevice = -1;
}

S_RESULT connectRecord(TokenRecord& record, bool fingerprintStep) {
  ControlState& s = controlState();
  if (!s.controller) return S_ERR_NO_TOKEN;
  if (selectTokenDevice(record.deviceIndex) != record.deviceIndex) return S_ERR_NO_TOKEN;
  if (fingerprintStep) {
    int login = runBioAuthLogin(s.controller->loginController());
    if (login != 0) return login;
  }
  runConnectionResetHandlers();
  // Cached slot data belongs to the previous connection and must be gone before anything is read
  // over the new one.
  resetKeyStorage(record.serial);
  S_RESULT result = TOOL_SCardTransmit(apduSelectTokenApplet());
  if (result == S_SUCCESS) result = TOOL_FCIParsing();
  // Another token on the device after a re-plug is not this record's: it
  // has to be listed again.
  if (result == S_SUCCESS && record.dropped && !sameToken(record)) result = S_ERR_NO_TOKEN;
  if (result != S_SUCCESS) {
    // The device was opened above, so a failure in the applet steps has to undo that.
    markTokenDeviceNotOpened();
    return result;
  }
  record.connectionIndex = record.deviceIndex;
  record.connected = true;
  record.dropped = false;
  return S_SUCCESS;
}

void dropConnection() {
  ControlState& s = controlState();
  if (s.controller) s.controller->dropDevice();
  // If no device is open, an earlier droppedDevice is kept and can still be resumed.
  if (s.openDevice >= 0) s.droppedDevice = s.openDevice;
  for (TokenRecord& record : tokenRecords()) {
    if (record.connected && record.connectionIndex == s.openDevice) {
      record.connected = false;
      record.dropped = true;
    }
  }
  // Cleared only after the loop, which finds the affected records by comparing with openDevice.
  s.openDevice = -1;
  s.resumeCall = Transaction::callSerial();  // not within the call that failed
  s.resumeResult = S_ERR_TRANSPORT;
}

S_RESULT resumeDroppedConnection() {
  ControlState& s = controlState();
  if (s.droppedDevice < 0) return S_SUCCESS;
  // If call 12 loses the connection, further exchanges in call 12 get the stored transport error.
  // Call 13 makes one attempt, and if that fails its later exchanges get the same result without
  // another try.
  if (s.resumeCall == Transaction::callSerial()) return s.resumeResult;
  s.resumeCall = Transaction::callSerial();
  const int device = s.droppedDevice;
  s.droppedDevice = -1;  // the exchanges of the resumption go through
  auto& records = tokenRecords();
  auto dropped = std::find_if(records.begin(), records.end(),
                              [device](const TokenRecord& r) { return r.dropped && r.deviceIndex == device; });
  S_RESULT result = S_SUCCESS;
  if (dropped != records.end()) {
    // The fingerprint step is skipped on resumption. The record is still marked dropped, so
    // connectRecord also checks that the same token is present.
    result = connectRecord(*dropped, false);
  } else if (selectTokenDevice(device) != device) {
    result = S_ERR_NO_TOKEN;
  }
  // A drop during the attempt may already have set droppedDevice, and that value is left alone.
  if (result != S_SUCCESS && s.droppedDevice < 0) s.droppedDevice = device;  // the next call tries again
  s.resumeResult = result;
  return result;
}

void forgetDroppedDevice() { controlState().droppedDevice = -1; }

}  // namespace tokenctl
