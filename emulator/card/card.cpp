// Placeholder applets: every APDU is answered "instruction not supported"
// until the token and information applets are built.
#include "card.h"

namespace emu {

struct Card::State {
  std::function<void(const std::string&)> trace;
};

Card::Card() : s_(std::make_unique<State>()) {}
Card::~Card() = default;

std::vector<uint8_t> Card::answerToReset() const { return {0x3B, 0x00}; }
void Card::powerCycle() {}
std::vector<uint8_t> Card::transmit(const std::vector<uint8_t>&) { return {0x6D, 0x00}; }
nlohmann::json Card::control(const nlohmann::json&) { return {{"error", "no card controls yet"}}; }
nlohmann::json Card::save() const { return nlohmann::json::object(); }
void Card::load(const nlohmann::json&) {}
void Card::setTrace(std::function<void(const std::string&)> trace) { s_->trace = std::move(trace); }

}  // namespace emu
