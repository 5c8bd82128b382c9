// The emulated secure element of one token: its answer to reset, the token
// applet and the information applet. The device side (HID framing, the
// sensor, the daemon) hands it whole APDUs and gets back data || SW1 SW2.
//
// Thread-safe: every call takes the card's own lock. The trace callback runs
// under that lock and must not call back into the card.
//
// Control requests (control(), a JSON object with "cmd"; numbers may be
// JSON numbers or hex text such as "6985"; answers {"ok": true, ...} or
// {"error": "..."} and changes nothing on error):
//   {"cmd":"configure", ...}  per-token factory settings, any of:
//       "cipherId" 0x10 triple DES | 0x20 SEED | 0x40 AES (FCI byte 23;
//       default 0x10), "statusByte" (object 01 92; bit 7 = device
//       authentication before key generation; default 0), "infoApplet"
//       true|false (default true), "replyMode" "chained"|"direct" (default
//       chained), "csn" 8 bytes hex, "directory" 80 bytes hex (the user
//       directory plaintext; also what a factory reset restores), "name" (up
//       to 32 characters), "fciVersion" (FCI byte 19, default 4),
//       "slotCount" (FCI byte 20, default 7; the applet never has more than
//       7), "manufacture" 4 bytes hex, "deviceKey" 16 bytes hex.
//   {"cmd":"set-reply-mode","mode":"chained"|"direct"}
//   {"cmd":"inject","cla":..,"ins":..,["p1":..],["p2":..],["sw":..],
//       ["delayMs":..],["count":N=1]}  the next N APDUs matching CLA INS (and
//       P1/P2 when given): "sw" answers that status word without running the
//       command; "delayMs" runs it and reports the delay through
//       lastReplyDelayMs(), for the device side to hold the reply back.
//   {"cmd":"clear-injections"}
//   {"cmd":"short-modulus","count":N}  the next N key generations give a
//       modulus 8 bits short (first modulus byte of the record 00).
//   {"cmd":"factory-reset"}  reset PIN from the settings with 5 tries, all
//       files, objects and slot keys cleared, the factory directory; factory
//       settings and the issuer key stay; then a power cycle.
//   {"cmd":"load-slot","slot":i,["certificate":DER hex],["r":20 bytes hex],
//       ["key":RSA private key DER hex | "generate":1024|2048],["kind":k=1],
//       ["commit":true]}  pre-loads slot i: the key and its public-key record
//       (F8(4i+4)), the certificate (F8(4i+3)) with its length object, the R
//       value, and (commit) the slot entered in object 01 91 with kind k.
//   {"cmd":"set-pin",["pin":"text"],["tries":0..5]}
//   {"cmd":"state"}  read-back: pinTries, pinVerified, pinBlocked, selected
//       ("token"|"info"|"none"), token {currentFile, authenticated,
//       challenge, sessionKey}, infoChallenge, pending, injections,
//       shortModulus, certList, slots [{keyBits, r, certLength}], directory,
//       factory.
//   {"cmd":"read-file","file":"F803"|3}  {"data": the whole file in hex}
//
// Before any SELECT (after plug-in or a power cycle) no applet is selected
// and applet commands answer 6985.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emu {

class Card {
 public:
  // A token in its factory state, built from the settings.
  Card();
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  std::vector<uint8_t> answerToReset() const;
  // Power off and on: applet selection, pending responses and the
  // PIN-verified state are gone.
  void powerCycle();
  // Runs one APDU (a trailing extra byte after the data or Le is ignored).
  std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu);
  // The delay (ms) an "inject" control asked for on the reply that the last
  // transmit() returned; 0 when none. The device side holds that reply back
  // for this long before it can be read; it never drops it.
  uint32_t lastReplyDelayMs() const;

  // Factory settings and test controls, as a JSON object with a "cmd" member;
  // answers {"ok": true, ...} or {"error": "..."}.
  nlohmann::json control(const nlohmann::json& request);

  // Persistent state (keys, files, objects, PIN, factory settings).
  nlohmann::json save() const;
  // Throws std::invalid_argument on a malformed state; the card is then
  // unchanged. A loaded card starts powered on with nothing selected.
  void load(const nlohmann::json& state);

  // Receives one line per APDU and response for the daemon's trace (PIN
  // data is shown as its length only).
  void setTrace(std::function<void(const std::string&)> trace);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace emu
