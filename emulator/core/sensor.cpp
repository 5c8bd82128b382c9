/*
 * Holds the rules of one fingerprint sensor as plain state. A finger from takeFinger() goes into
 * captured(), which makes an image; extract() turns the image into a template, and enrolment and
 * identification compare that template's identity string with those stored for the users. The
 * steps depend on that order: each fails with its own result code when the one before it left
 * nothing. The login user lives in the platform settings, not in users_, so counts and lists add
 * it separately.
 */
#include "emulator/core/sensor.h"

#include <algorithm>

#include "emulator/core/hid_protocol.h"
#include "platform/settings.h"

namespace emu {

std::string slotUserId(int slot) { return std::string(3, static_cast<char>('a' + slot)); }

bool parseFinger(const std::string& text, Finger& out) {
  if (text == "none") return out = {Finger::None, -1}, true;
  if (text == "unknown") return out = {Finger::Unknown, -1}, true;
  if (text == "fake") return out = {Finger::Fake, -1}, true;
  // The whole text must match, so "2" and "ccc" both give slot 2, while "02" and "12" are refused
  // and leave out unchanged.
  for (int slot = 0; slot < 12; ++slot) {
    if (text == std::to_string(slot) || text == slotUserId(slot)) return out = {Finger::Slot, slot}, true;
  }
  return false;
}

std::string fingerText(const Finger& finger) {
  switch (finger.kind) {
    case Finger::Slot: return slotUserId(finger.slot);
    case Finger::Unknown: return "unknown";
    case Finger::Fake: return "fake";
    default: return "none";
  }
}

void Sensor::clearFingers() {
  queued_.clear();
  standing_ = Finger{};
}

std::optional<Finger> Sensor::takeFinger() {
  if (!queued_.empty()) {
    Finger f = queued_.front();
    queued_.pop_front();
    return f;
  }
  if (standing_.kind != Finger::None) return standing_;
  return std::nullopt;
}

// Two captures of the same slot share an identity such as "slot:4". Fake fingers take the counter
// path too, so they get "unknown:1", "unknown:2" and so on.
std::string Sensor::identityOf(const Finger& finger) {
  if (finger.kind == Finger::Slot) return "slot:" + std::to_string(finger.slot);
  // An unknown finger is one the device has never seen: never the same twice.
  return "unknown:" + std::to_string(++unknownCounter_);
}

void Sensor::captured(const Finger& finger) {
  // The old template goes with the old image, so enrolment and matching cannot use an earlier
  // finger before extract() runs again.
  template_.reset();
  const bool fake = finger.kind == Finger::Fake;
  // At lfdLevel 0 a fake finger is not flagged: it passes as a new unknown finger with kSuccess.
  image_ = Image{identityOf(finger), fake && lfdLevel > 0};
  lastStatus_ = image_->fake ? rc::kFakeFinger : rc::kSuccess;
}

void Sensor::clearImage() {
  image_.reset();
  template_.reset();
}

int8_t Sensor::extract() {
  if (!image_) return rc::kExtractionFailed;
  template_ = image_;
  return rc::kSuccess;
}

int8_t Sensor::login(const std::string& id, const std::string& password) const {
  const auto& s = plat::settings();
  return id == s.sensorUserId && password == s.sensorPassword ? rc::kSuccess : rc::kInvalidId;
}

std::string Sensor::loginUserId() const { return plat::settings().sensorUserId; }

Sensor::User* Sensor::findUser(const std::string& id) {
  auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.id == id; });
  return it == users_.end() ? nullptr : &*it;
}

int8_t Sensor::addUser(const std::string& id) {
  if (id.empty()) return rc::kInvalidId;
  // Tested before the size limit, so a known id gets kUserExists even when the database is full.
  if (id == loginUserId() || findUser(id)) return rc::kUserExists;
  if (users_.size() >= kMaxFingerprintUsers) return rc::kDbUserFull;
  users_.push_back({id, {}});
  return rc::kSuccess;
}

int8_t Sensor::deleteUser(const std::string& id) {
  auto it = std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.id == id; });
  if (it == users_.end()) return rc::kNoEnrolledUser;
  users_.erase(it);
  return rc::kSuccess;
}

void Sensor::deleteAllUsers() { users_.clear(); }

int8_t Sensor::enrollLastTemplate(const std::string& id) {
  if (!template_) return rc::kNoEnrolledData;
  User* user = findUser(id);
  if (!user) return rc::kNoEnrolledUser;
  if (template_->fake) return rc::kInvalidTemplate;
  // A user holds one finger; enrolling again replaces it.
  user->finger = template_->identity;
  return rc::kSuccess;
}

int8_t Sensor::identifyLastTemplate(std::string& matchedId) const {
  matchedId.clear();
  if (!template_ || template_->fake) return rc::kIdentifyNotMatched;
  for (const auto& u : users_) {
    if (!u.finger.empty() && u.finger == template_->identity) return matchedId = u.id, rc::kSuccess;
  }
  // A presented slot also matches the fingerprint enrolled under that slot's
  // id, whatever finger was laid on the sensor at enrolment.
  if (template_->identity.rfind("slot:", 0) == 0) {
    // Reached only when no stored identity matched exactly. For "slot:2", substr(5) leaves "2" and
    // the id is "ccc", so that user matches even if enrolled with another finger.
    const std::string id = slotUserId(std::stoi(template_->identity.substr(5)));
    for (const auto& u : users_) {
      if (u.id == id && !u.finger.empty()) return matchedId = u.id, rc::kSuccess;
    }
  }
  return rc::kIdentifyNotMatched;
}

uint16_t Sensor::userCount() const { return static_cast<uint16_t>(users_.size() + 1); }

uint16_t Sensor::templateCount() const {
  return static_cast<uint16_t>(std::count_if(users_.begin(), users_.end(), [](const User& u) { return !u.finger.empty(); }));
}

std::string Sensor::userListText() const {
  std::string text = loginUserId();
  for (const auto& u : users_) text += "," + u.id;
  return text;
}

nlohmann::json Sensor::save() const {
  nlohmann::json users = nlohmann::json::array();
  for (const auto& u : users_) users.push_back({{"id", u.id}, {"finger", u.finger}});
  // The counter is saved with the users: starting again from 0 would let a new unknown finger
  // repeat an identity such as "unknown:1" that a user is already enrolled with.
  return {{"users", users}, {"lfdLevel", lfdLevel}, {"captureTimeoutMs", captureTimeoutMs}, {"unknownCounter", unknownCounter_}};
}

void Sensor::load(const nlohmann::json& state) {
  // Queued fingers, image and template are not part of the saved state, so loading clears them.
  factoryReset();
  for (const auto& u : state.value("users", nlohmann::json::array())) {
    if (users_.size() < kMaxFingerprintUsers) users_.push_back({u.value("id", ""), u.value("finger", "")});
  }
  lfdLevel = state.value("lfdLevel", uint8_t{1});
  captureTimeoutMs = state.value("captureTimeoutMs", kDefaultCaptureTimeoutMs);
  unknownCounter_ = state.value("unknownCounter", uint64_t{0});
}

// Leaves unknownCounter_ alone, so unknown fingers go on getting new numbers after a reset.
void Sensor::factoryReset() {
  users_.clear();
  clearFingers();
  clearImage();
  lastStatus_ = 0;
  lfdLevel = 1;
  captureTimeoutMs = kDefaultCaptureTimeoutMs;
}

}  // namespace emu
