// The fingerprint module of one emulated device: its user database (the
// login user and up to twelve fingerprint users), the fingers a test
// presents, the last captured image and extracted template, and the
// live-finger settings. Pure state and rules; the HID side is in device.cpp.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emu {

// What lies on the sensor when a capture looks.
struct Finger {
  enum Kind { None, Slot, Unknown, Fake };
  Kind kind = None;
  int slot = -1;  // 0..11 for Slot: the finger enrolled as the host's id "aaa".."lll"
};

// "0".."11", "aaa".."lll", "unknown", "fake" or "none"; false otherwise.
bool parseFinger(const std::string& text, Finger& out);
std::string fingerText(const Finger& finger);
// The host's user id of fingerprint slot 0..11: "aaa".."lll".
std::string slotUserId(int slot);

class Sensor {
 public:
  static constexpr size_t kMaxFingerprintUsers = 12;
  static constexpr uint16_t kDefaultCaptureTimeoutMs = 30000;

  // Presentations: queued ones are consumed one per capture; a standing
  // finger is seen by every capture while the queue is empty.
  void queueFinger(const Finger& finger) { queued_.push_back(finger); }
  void setStandingFinger(const Finger& finger) { standing_ = finger; }
  void clearFingers();
  // The finger the next capture sees, consumed; nullopt when nothing lies
  // on the sensor yet (a queued None is returned: that capture must time out).
  std::optional<Finger> takeFinger();

  // A capture saw `finger`: the image is kept for extraction.
  void captured(const Finger& finger);
  void clearImage();  // reset data, failed or stopped captures
  int8_t extract();
  int8_t lastStatus() const { return lastStatus_; }

  int8_t login(const std::string& id, const std::string& password) const;
  int8_t addUser(const std::string& id);
  int8_t deleteUser(const std::string& id);
  void deleteAllUsers();
  int8_t enrollLastTemplate(const std::string& id);
  // 0 with the matched user id, or -73.
  int8_t identifyLastTemplate(std::string& matchedId) const;

  std::string loginUserId() const;
  uint16_t userCount() const;      // the login user included
  uint16_t templateCount() const;  // stored fingerprint templates
  std::string userListText() const;

  uint8_t lfdLevel = 1;
  uint16_t captureTimeoutMs = kDefaultCaptureTimeoutMs;

  nlohmann::json save() const;
  void load(const nlohmann::json& state);
  void factoryReset();

 private:
  struct User {
    std::string id;
    std::string finger;  // identity of the enrolled finger, empty without a template
  };
  struct Image {
    std::string identity;
    bool fake = false;
  };
  User* findUser(const std::string& id);
  std::string identityOf(const Finger& finger);

  std::vector<User> users_;  // fingerprint users, oldest first
  std::deque<Finger> queued_;
  Finger standing_;
  std::optional<Image> image_;
  std::optional<Image> template_;
  int8_t lastStatus_ = 0;
  uint64_t unknownCounter_ = 0;
};

}  // namespace emu
