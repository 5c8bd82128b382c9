// The two HID editions built from one source: the current one (device
// controller library) and the earlier one carried by the fingerprint login
// library, the token control library and the token manager. Each static
// archive compiles one of them (LUMORA_HID_EARLIER_EDITION=0 or 1).
#pragma once

#ifndef LUMORA_HID_EARLIER_EDITION
#error "build through lumora_hid_current or lumora_hid_earlier"
#endif

struct HidEdition {
  static constexpr bool kEarlier = LUMORA_HID_EARLIER_EDITION != 0;
  // The sensor Open accepts product id 0x0450 as the second sensor kind.
  static constexpr bool kAccepts0450 = kEarlier;
  // TransmitAPDU appends one 00 byte after the data.
  static constexpr bool kAppendsApduZero = !kEarlier;
  // APDU reply lengths handed out include SW1 SW2.
  static constexpr bool kReplyLengthHasStatus = kEarlier;
  // ReceiveData honours the sub-code (the earlier one always asks for 99).
  static constexpr bool kReceiveHonoursSubCode = !kEarlier;
  // The data-in phase reports its transfer time to the debugger output.
  static constexpr bool kReportsTransferTime = !kEarlier;
  // The earlier edition dumps every APDU reply, which would show session
  // keys and signatures: only to the debugger output, and only when enabled.
  static constexpr bool kDumpsApduReplies = kEarlier;
  // "[LOAD_DLL] existed initialization" at each Open once the crypto
  // library is loaded.
  static constexpr bool kNotesLoadedCryptoLibrary = kEarlier;
};
