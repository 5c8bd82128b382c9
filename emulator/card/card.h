// The emulated secure element of one token: its answer to reset, the token
// applet and the information applet. The device side (HID framing, the
// sensor, the daemon) hands it whole APDUs and gets back data || SW1 SW2.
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

  // Factory settings and test controls, as a JSON object with a "cmd" member;
  // answers {"ok": true, ...} or {"error": "..."}.
  nlohmann::json control(const nlohmann::json& request);

  // Persistent state (keys, files, objects, PIN, factory settings).
  nlohmann::json save() const;
  void load(const nlohmann::json& state);

  // Receives one line per APDU and response for the daemon's trace.
  void setTrace(std::function<void(const std::string&)> trace);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace emu
