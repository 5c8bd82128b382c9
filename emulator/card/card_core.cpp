/*
 * Takes raw command bytes through the card and back. transmit applies a matching injection, parses
 * the command and passes it to run, which serves card-level commands itself and hands the rest to
 * the selected applet; finish then turns the Reply into bytes. With a chained profile, finish
 * parks reply data in pending_ for a later GET RESPONSE, and any other command drops it.
 * powerCycle and load both end with no applet selected and the PIN unverified.
 */
#include "emulator/card/card_core.h"

#include <algorithm>

#include "emulator/card/hex.h"

namespace emu {
namespace {

std::string traceCommand(const Bytes& apdu, bool withhold) {
  // Up to five bytes are printed whole even when data is withheld; a 21-byte command shows its
  // first 5 and "16 bytes withheld".
  if (withhold && apdu.size() > 5)
    return "apdu > " + toHex(apdu.data(), 5) + " (" + std::to_string(apdu.size() - 5) + " bytes withheld)";
  return "apdu > " + toHex(apdu);
}

std::string traceReply(const Bytes& reply, bool withhold) {
  if (withhold && reply.size() > 2)
    return "apdu < (" + std::to_string(reply.size() - 2) + " bytes withheld) " + toHex(reply.data() + reply.size() - 2, 2);
  return "apdu < " + toHex(reply);
}

}  // namespace

CardCore::CardCore() : state_(TokenState::manufacture()) {}

Bytes CardCore::answerToReset() const {
  Bytes atr = {0x3B, 0x8B, 0x80, 0x01, 'L', 'U', 'M', 'O', 'R', 'A', ' ', 'S', 'E', 0x01, 0x00};
  uint8_t check = 0;
  // XOR of everything after the initial 0x3B, so the bytes from 0x8B through the check byte XOR to
  // zero. The low nibble of 0x8B counts the 11 historical bytes and must follow any change in
  // their number.
  for (size_t i = 1; i < atr.size(); ++i) check ^= atr[i];
  atr.push_back(check);
  return atr;
}

// Leaves injections_ alone, so a queued injection still applies after the reset.
void CardCore::powerCycle() {
  selected_ = Selected::None;
  pending_.clear();
  session_.pinVerified = false;
  token_.reset();
  info_.reset();
  log("card power cycle");
}

void CardCore::load(const nlohmann::json& saved) {
  // Held in a local first: if loading throws, the running card keeps its old state.
  std::unique_ptr<TokenState> loaded = TokenState::load(saved);
  state_ = std::move(loaded);
  powerCycle();
}

void CardCore::log(const std::string& line) const {
  if (trace_) trace_(line);
}

const CardCore::Injection* CardCore::takeInjection(const Bytes& apdu) {
  if (apdu.size() < 4) return nullptr;
  for (auto it = injections_.begin(); it != injections_.end(); ++it) {
    if (it->cla != apdu[0] || it->ins != apdu[1]) continue;
    if ((it->p1 && *it->p1 != apdu[2]) || (it->p2 && *it->p2 != apdu[3])) continue;
    // Copied because the erase below may remove the entry; the returned pointer holds until the
    // next match. A count of 3 serves three matching commands.
    lastInjection_ = *it;
    if (--it->count <= 0) injections_.erase(it);
    return &lastInjection_;
  }
  return nullptr;
}

Bytes CardCore::transmit(const Bytes& apdu) {
  const plat::ApduSecrecy secrecy = traceSecrecy_.command(apdu.data(), apdu.size());
  log(traceCommand(apdu, secrecy.commandData));
  replyDelayMs_ = 0;
  const Injection* injected = takeInjection(apdu);
  if (injected) {
    replyDelayMs_ = injected->delayMs;
    // A forced status word answers without the applets seeing the command; an injection with only
    // a delay lets it run.
    if (injected->sw) {
      pending_.clear();
      log("apdu < " + toHex(Bytes{static_cast<uint8_t>(*injected->sw >> 8), static_cast<uint8_t>(*injected->sw)}) +
          " (forced)");
      return {static_cast<uint8_t>(*injected->sw >> 8), static_cast<uint8_t>(*injected->sw)};
    }
    if (replyDelayMs_) log("apdu reply held back " + std::to_string(replyDelayMs_) + " ms");
  }
  std::optional<Command> command = parseCommand(apdu);
  Bytes out;
  if (!command) {
    pending_.clear();
    out = finish(status(kSwWrongLength));
  } else {
    if (!(command->cla == 0x00 && command->ins == 0xC0)) pending_.clear();
    out = finish(run(*command));
    plat::secureZero(command->data.data(), command->data.size());
  }
  log(traceReply(out, secrecy.replyData));
  return out;
}

Bytes CardCore::finish(Reply reply) {
  // 20 bytes of data answer 61 14, and 256 bytes answer 61 00 because the count has a single byte.
  if (reply.sw == kSwOk && reply.chainable && state_->factory.chained && !reply.data.empty()) {
    pending_ = std::move(reply.data);
    return {0x61, static_cast<uint8_t>(pending_.size() & 0xFF)};
  }
  Bytes out = std::move(reply.data);
  out.push_back(static_cast<uint8_t>(reply.sw >> 8));
  out.push_back(static_cast<uint8_t>(reply.sw));
  return out;
}

Reply CardCore::run(const Command& c) {
  if (c.cla == 0x00 && c.ins == 0xC0) return getResponse(c);
  if (c.cla == 0x00 && c.ins == 0xA4 && c.p1 == 0x04) return select(c);
  if (c.cla == 0xFE) {
    if (c.ins != 0x66) return status(kSwInsNotSupported);
    // Close: the PIN-verified state ends, whichever applet is selected.
    session_.pinVerified = false;
    token_.reset();
    info_.reset();
    return ok();
  }
  switch (selected_) {
    case Selected::Token: return token_.handle(c);
    case Selected::Info: return info_.handle(c);
    case Selected::None: break;
  }
  return status(kSwConditionsNotSatisfied);
}

Reply CardCore::select(const Command& c) {
  if (c.data == kTokenAid) {
    selected_ = Selected::Token;
    token_.reset();
    return chainableOk(token_.fci());
  }
  if (c.data == kInfoAid && state_->factory.infoApplet) {
    selected_ = Selected::Info;
    info_.reset();
    return ok();
  }
  return status(kSwNotFound);
}

Reply CardCore::getResponse(const Command& c) {
  if (pending_.empty()) return status(kSwConditionsNotSatisfied);
  const size_t n = std::min(pending_.size(), static_cast<size_t>(c.le.value_or(256)));
  Bytes data(pending_.begin(), pending_.begin() + static_cast<long>(n));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
  if (pending_.empty()) return ok(std::move(data));
  // The rest stays for the next GET RESPONSE.
  Bytes rest = std::move(pending_);
  Reply r = ok(std::move(data));
  // With 300 bytes parked and no Le, 256 go out and the remaining 44 give 61 2C. This is not
  // kSwOk, so finish does not park the reply again.
  r.sw = static_cast<uint16_t>(0x6100 | (rest.size() & 0xFF));
  pending_ = std::move(rest);
  return r;
}

}  // namespace emu
