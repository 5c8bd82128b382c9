// The secure element's test controls and per-token factory settings.
#include <stdexcept>

#include "emulator/card/card_core.h"
#include "emulator/card/hex.h"

namespace emu {
namespace {

using nlohmann::json;

json okAnswer(json extra = json::object()) {
  extra["ok"] = true;
  return extra;
}

// The upper bound is the token's current slot count, passed in by the caller: with 7 slots, 0 to 6
// are accepted.
int slotOf(const json& r, int slots) {
  const int slot = static_cast<int>(jsonValue(r.at("slot")));
  if (slot < 0 || slot >= slots) throw std::invalid_argument("slot out of range");
  return slot;
}

// Refuses a value over FF instead of cutting it, so 1FF is an error and does not become FF.
uint8_t byteOf(const json& v) {
  const uint32_t value = jsonValue(v);
  if (value > 0xFF) throw std::invalid_argument("byte out of range");
  return static_cast<uint8_t>(value);
}

}  // namespace

// Picks the handler by "cmd" and turns an exception thrown on the way, such as a missing member or
// a bad value, into an error answer. The handlers for inject, load-slot and set-pin therefore
// check their input before they store it, so that a refused request changes nothing.
json CardCore::control(const json& request) {
  try {
    if (!request.is_object() || !request.contains("cmd")) return {{"error", "a JSON object with \"cmd\""}};
    const std::string cmd = request.at("cmd").get<std::string>();
    if (cmd == "configure") {
      applyFactory(request, state_->factory);
      // The live user directory is replaced only when the request names one; otherwise configuring
      // another setting would discard the entries the token holds now.
      if (request.contains("directory")) state_->directory = state_->factory.directory;
      return okAnswer();
    }
    if (cmd == "set-reply-mode") {
      // Wrapped as a one-member configure request, so the mode goes through the same code as in
      // "configure".
      applyFactory({{"replyMode", request.at("mode")}}, state_->factory);
      return okAnswer();
    }
    if (cmd == "inject") return inject(request);
    if (cmd == "clear-injections") {
      injections_.clear();
      return okAnswer();
    }
    if (cmd == "short-modulus") {
      const int count = static_cast<int>(jsonValue(request.value("count", json(1))));
      session_.shortModulusCount = count;
      return okAnswer();
    }
    if (cmd == "factory-reset") {
      state_->factoryReset();
      powerCycle();
      return okAnswer();
    }
    if (cmd == "load-slot") return loadSlot(request);
    if (cmd == "set-pin") return setPin(request);
    if (cmd == "state") return describe();
    if (cmd == "read-file") return readFile(request);
    return {{"error", "unknown card command: " + cmd}};
  } catch (const std::exception& e) {
    return {{"error", e.what()}};
  }
}

json CardCore::inject(const json& r) {
  Injection in;
  in.cla = byteOf(r.at("cla"));
  in.ins = byteOf(r.at("ins"));
  // Left unset when absent, which is different from 00: an unset P1 or P2 matches whatever the
  // APDU carries.
  if (r.contains("p1")) in.p1 = byteOf(r.at("p1"));
  if (r.contains("p2")) in.p2 = byteOf(r.at("p2"));
  if (r.contains("sw")) {
    const uint32_t sw = jsonValue(r.at("sw"));
    if (sw > 0xFFFF) throw std::invalid_argument("sw out of range");
    in.sw = static_cast<uint16_t>(sw);
  }
  if (r.contains("delayMs")) in.delayMs = jsonValue(r.at("delayMs"));
  // An injection must do something: a zero delay without a status word is refused. A given "sw"
  // counts as present even if it is 0.
  if (!in.sw && in.delayMs == 0) throw std::invalid_argument("inject needs \"sw\" or \"delayMs\"");
  in.count = static_cast<int>(jsonValue(r.value("count", json(1))));
  if (in.count < 1) throw std::invalid_argument("count must be at least 1");
  injections_.push_back(in);
  return okAnswer();
}

// Works in two stages: everything is parsed and checked first, and the token is touched only from
// the key step on. Key, certificate and R value are independent, so a request may replace one and
// leave the others in place. A given "key" takes precedence over "generate".
json CardCore::loadSlot(const json& r) {
  TokenState& t = *state_;
  const int slot = slotOf(r, t.slots());
  std::unique_ptr<RsaKey> key;
  if (r.contains("key")) {
    key = RsaKey::fromDer(fromHex(r.at("key").get<std::string>()));
    if (!key) throw std::invalid_argument("key: not an RSA private key in DER");
  } else if (r.contains("generate")) {
    const uint32_t bits = jsonValue(r.at("generate"));
    if (bits != 1024 && bits != 2048) throw std::invalid_argument("generate: 1024 or 2048");
    key = RsaKey::generate(static_cast<int>(bits));
  }
  Bytes certificate;
  if (r.contains("certificate")) {
    certificate = fromHex(r.at("certificate").get<std::string>());
    if (certificate.empty() || certificate.size() > 2080) throw std::invalid_argument("certificate: 1 to 2080 bytes");
  }
  Bytes rValue;
  if (r.contains("r")) {
    rValue = fromHex(r.at("r").get<std::string>());
    if (rValue.size() != 20) throw std::invalid_argument("r: 20 bytes");
  }
  const uint8_t kind = r.contains("kind") ? byteOf(r.at("kind")) : 1;

  if (key) {
    // File F8nn sits at index nn - 1. For slot 1 the public-key record is F808, index 7, and the
    // certificate is F807, index 6.
    Bytes& publicFile = t.files[4 * slot + 3];
    // Cleared first, so that a record shorter than the former one leaves no old bytes behind it.
    std::fill(publicFile.begin(), publicFile.end(), 0);
    const Bytes record = key->publicRecord();
    std::copy(record.begin(), record.end(), publicFile.begin());
    // Moved last, because publicRecord() above still needs the key.
    t.keys[slot] = std::move(key);
  }
  if (!certificate.empty()) {
    Bytes& certFile = t.files[4 * slot + 2];
    std::fill(certFile.begin(), certFile.end(), 0);
    std::copy(certificate.begin(), certificate.end(), certFile.begin());
    // The length is kept high byte first: 1500 bytes are stored as 05 DC.
    t.certLengths[slot] = {static_cast<uint8_t>(certificate.size() >> 8), static_cast<uint8_t>(certificate.size())};
    // Entered in the slot list as the host's commit would.
    if (r.value("commit", true)) {
      // Entry 0 counts the slots in use and entry 1 + slot holds the kind. The count rises only if
      // the slot was free, so loading the same slot again does not count it twice.
      if (t.certList[1 + slot] == 0) ++t.certList[0];
      t.certList[1 + slot] = kind;
    }
  }
  // Empty can only mean that no R value was given, as a given one has passed the 20-byte check.
  if (!rValue.empty()) t.rValues[slot] = rValue;
  return okAnswer();
}

// Both members are optional, and the one left out keeps its present value. They are stored after
// both checks, so a refused "tries" does not leave a new PIN behind.
json CardCore::setPin(const json& r) {
  TokenState& t = *state_;
  std::optional<std::string> pin;
  if (r.contains("pin")) {
    pin = r.at("pin").get<std::string>();
    if (pin->empty() || pin->size() > 16) throw std::invalid_argument("pin: 1 to 16 bytes");
  }
  int tries = t.pinTries;
  if (r.contains("tries")) {
    tries = static_cast<int>(jsonValue(r.at("tries")));
    if (tries > kMaxPinTries) throw std::invalid_argument("tries: 0 to 5");
  }
  if (pin) t.pin.assign(pin->begin(), pin->end());
  t.pinTries = tries;
  return okAnswer();
}

json CardCore::describe() const {
  const TokenState& t = *state_;
  json slots = json::array();
  // Lists kMaxSlots entries whatever slot count is configured; a slot without a key shows keyBits
  // 0.
  for (int i = 0; i < kMaxSlots; ++i) {
    slots.push_back({{"keyBits", t.keys[i] ? t.keys[i]->bits() : 0},
                     {"r", toHex(t.rValues[i])},
                     {"certLength", t.certLengths[i][0] << 8 | t.certLengths[i][1]}});
  }
  const char* selected = selected_ == Selected::Token ? "token" : selected_ == Selected::Info ? "info" : "none";
  json factory = saveFactory(t.factory);
  // The device key is secret, so it is taken out of this copy before the settings are shown.
  factory.erase("deviceKey");
  return okAnswer({{"pinTries", t.pinTries},
                   {"pinVerified", session_.pinVerified},
                   {"pinBlocked", t.pinTries <= 0},
                   {"selected", selected},
                   {"token", token_.describe()},
                   {"infoChallenge", info_.hasChallenge()},
                   {"pending", pending_.size()},
                   {"injections", injections_.size()},
                   {"shortModulus", session_.shortModulusCount},
                   {"certList", toHex(t.certList)},
                   {"slots", slots},
                   {"directory", toHex(t.directory)},
                   {"factory", factory}});
}

json CardCore::readFile(const json& r) const {
  const json& id = r.at("file");
  int number = 0;
  // Text is read as a two-byte file id in hex, a JSON number as the file number itself: "F803" and
  // 3 both lead to files[2].
  if (id.is_string()) {
    const Bytes fid = fromHex(id.get<std::string>());
    if (fid.size() != 2 || fid[0] != 0xF8) throw std::invalid_argument("file: F8xx");
    number = fid[1];
  } else {
    number = static_cast<int>(jsonValue(id));
  }
  // Checked before the subtraction below, since file numbers start at 1 and 0 would index before
  // the first file. With 7 slots of 4 files the last is 28, F81C.
  if (number < 1 || number > 4 * kMaxSlots) throw std::invalid_argument("file: F801 to F81C");
  return okAnswer({{"data", toHex(state_->files[number - 1])}});
}

}  // namespace emu
