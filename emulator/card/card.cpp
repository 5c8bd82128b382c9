/*
 * Forwards the card's public calls to a CardCore while holding the one mutex that guards it, so
 * calls from several threads run one at a time. Because transmit and lastReplyDelayMs lock
 * separately, another thread's APDU can come between them; a caller that pairs the two must keep
 * others out itself.
 */
#include "emulator/card/card.h"

#include <mutex>

#include "emulator/card/card_core.h"

namespace emu {

struct Card::State {
  mutable std::mutex lock;
  CardCore core;
};

Card::Card() : s_(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr cannot delete a type that is only
// declared.
Card::~Card() = default;

std::vector<uint8_t> Card::answerToReset() const {
  std::lock_guard<std::mutex> hold(s_->lock);
  return s_->core.answerToReset();
}

void Card::powerCycle() {
  std::lock_guard<std::mutex> hold(s_->lock);
  s_->core.powerCycle();
}

std::vector<uint8_t> Card::transmit(const std::vector<uint8_t>& apdu) {
  std::lock_guard<std::mutex> hold(s_->lock);
  return s_->core.transmit(apdu);
}

uint32_t Card::lastReplyDelayMs() const {
  std::lock_guard<std::mutex> hold(s_->lock);
  return s_->core.lastReplyDelayMs();
}

nlohmann::json Card::control(const nlohmann::json& request) {
  std::lock_guard<std::mutex> hold(s_->lock);
  return s_->core.control(request);
}

nlohmann::json Card::save() const {
  std::lock_guard<std::mutex> hold(s_->lock);
  return s_->core.save();
}

void Card::load(const nlohmann::json& state) {
  std::lock_guard<std::mutex> hold(s_->lock);
  s_->core.load(state);
}

void Card::setTrace(std::function<void(const std::string&)> trace) {
  std::lock_guard<std::mutex> hold(s_->lock);
  s_->core.setTrace(std::move(trace));
}

}  // namespace emu
