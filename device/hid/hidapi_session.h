// Process-wide hidapi bookkeeping. hidapi's hid_init/hid_exit act on state
// shared by every library in the process that uses hidapi, so no library may
// call hid_exit while another still has devices open. hid_init is called once
// per process image (it is idempotent) and retried until it succeeds;
// hid_exit is left to process end: it only releases hidapi's global error
// text, and calling it early from one library would pull the ground from
// under another library's open handles.
#pragma once

// Counts HID objects alive in this image and makes sure hidapi is
// initialised while any exists.
class HidapiUser {
 public:
  HidapiUser();
  ~HidapiUser();
  HidapiUser(const HidapiUser&) = delete;
  HidapiUser& operator=(const HidapiUser&) = delete;

  // True once hid_init has succeeded; retries it otherwise (enumeration
  // asks again, as hidapi that failed to start finds no device).
  static bool ensureInitialised();
  static int liveObjects();
};
