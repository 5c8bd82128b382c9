// The editions of the sensor controller. One source serves every deliverable
// that carries a controller; each static archive compiles it with
// LUMORA_CTRL_EDITION set to one of the values below (a PUBLIC definition, so
// the code that includes ctrl_orvane_sensor.h sees the same layout).
#pragma once

#define LUMORA_CTRL_EDITION_SENSORLINK 1      // SensorLink.so
#define LUMORA_CTRL_EDITION_PAXELMANAGER 2    // LumoraPaxelManager.so
#define LUMORA_CTRL_EDITION_FPLOGIN 3         // LumoraTokenAuth.so
#define LUMORA_CTRL_EDITION_TOKENCONTROL 4    // LumoraControl.so
#define LUMORA_CTRL_EDITION_MANAGER 5         // LumoraTokenManager

#ifndef LUMORA_CTRL_EDITION
#error "LUMORA_CTRL_EDITION must be set by the archive that builds the controller"
#endif

namespace lumora::ctrl {

// Which applet a device selection picks on the secure element.
enum class SelectOnOpen {
  CallersApplet,  // the identifier the caller passes, when it passes one
  TokenApplet,    // always the token applet, followed by its token information
  None,           // nothing; the caller selects later
};

struct EditionTraits {
  // Step lines ("[STEP1] ERROR: ...") on the debugger output.
  bool printsSteps;
  // Trace lines around TK_Tranceive on the debugger output.
  bool tracesTranceive;
  // A failed identification transaction does not write m_nMatchedIndex.
  bool keepsIndexOnFailedIdentify;
  // Every worker start identifies, whatever mode is asked for.
  bool identifyOnly;
  // The constructor opens device 0 at once.
  bool opensAtConstruction;
  // selectDevice returns at once for the device already open.
  bool reusesOpenDevice;
  SelectOnOpen selectOnOpen;
  // The token reset also accepts 6925 for the emptied slot list.
  bool resetAccepts6925;
  // TK_Tranceive reports its failures to the debugger output.
  bool tranceiveToDebugger;
  // The HID classes are the current edition: APDU replies come without their
  // status bytes (the earlier edition hands them out with SW1 SW2 appended).
  bool currentHid;
  // One more member, m_bTokenInfoMode, before m_bOpened.
  bool hasTokenInfoMode;
};

constexpr EditionTraits editionTraits(int edition) {
  switch (edition) {
    case LUMORA_CTRL_EDITION_SENSORLINK:
      return {true, false, false, false, false, false, SelectOnOpen::CallersApplet,
              false, false, true, false};
    case LUMORA_CTRL_EDITION_PAXELMANAGER:
      return {true, true, true, false, false, false, SelectOnOpen::CallersApplet,
              false, false, true, false};
    case LUMORA_CTRL_EDITION_FPLOGIN:
      return {false, false, true, true, false, false, SelectOnOpen::None,
              false, false, false, false};
    case LUMORA_CTRL_EDITION_TOKENCONTROL:
      return {false, false, false, false, true, true, SelectOnOpen::TokenApplet,
              false, false, false, false};
    default:  // LUMORA_CTRL_EDITION_MANAGER
      return {false, false, false, false, true, true, SelectOnOpen::None,
              true, true, false, true};
  }
}

inline constexpr EditionTraits kEdition = editionTraits(LUMORA_CTRL_EDITION);

}  // namespace lumora::ctrl
