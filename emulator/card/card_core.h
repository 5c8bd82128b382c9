// The secure element behind emu::Card: applet selection, reply chaining,
// injected status words and delays, the test controls and the saved state.
// Not thread-safe; emu::Card serialises the calls.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/card/apdu.h"
#include "emulator/card/card_session.h"
#include "emulator/card/info_applet.h"
#include "emulator/card/token_applet.h"
#include "platform/apdu_secrets.h"
#include "emulator/card/token_state.h"

namespace emu {

// Ties one TokenState and one CardSession to the two applets. Commands enter through transmit;
// control and load change the card from outside the command path.
class CardCore {
 public:
  CardCore();

  Bytes answerToReset() const;
  void powerCycle();
  Bytes transmit(const Bytes& apdu);
  uint32_t lastReplyDelayMs() const { return replyDelayMs_; }

  nlohmann::json control(const nlohmann::json& request);  // card_controls.cpp
  nlohmann::json save() const { return state_->save(); }
  void load(const nlohmann::json& saved);

  void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

 private:
  enum class Selected { None, Token, Info };
  // One scripted disturbance. cla and ins must match, while an empty p1 or p2 accepts any value;
  // an empty sw lets the command run and affects only the delay.
  struct Injection {
    uint8_t cla = 0, ins = 0;
    std::optional<uint8_t> p1, p2;
    std::optional<uint16_t> sw;
    uint32_t delayMs = 0;
    int count = 1;
  };

  Reply run(const Command& c);
  Reply select(const Command& c);
  Reply getResponse(const Command& c);
  Bytes finish(Reply reply);
  const Injection* takeInjection(const Bytes& apdu);
  void log(const std::string& line) const;

  // card_controls.cpp
  nlohmann::json inject(const nlohmann::json& r);
  nlohmann::json loadSlot(const nlohmann::json& r);
  nlohmann::json describe() const;
  nlohmann::json readFile(const nlohmann::json& r) const;
  nlohmann::json setPin(const nlohmann::json& r);

  // Declared before the applets because they are initialised from it. InfoApplet keeps a reference
  // to this pointer, not to the TokenState, so it sees the new object after load replaces it.
  std::unique_ptr<TokenState> state_;
  CardSession session_;
  TokenApplet token_{state_, session_};
  InfoApplet info_{state_};
  Selected selected_ = Selected::None;
  // Reply data still to be fetched, without a status word.
  Bytes pending_;
  std::vector<Injection> injections_;
  Injection lastInjection_;
  // Reset by each transmit and only reported: transmit itself does not wait.
  uint32_t replyDelayMs_ = 0;
  std::function<void(const std::string&)> trace_;
  plat::ApduSecrecyTracker traceSecrecy_;  // what the trace withholds
};

}  // namespace emu
