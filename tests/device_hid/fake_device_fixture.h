// Engine tests against the scriptable hidapi stand-in.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "device/hid/orvane_hid_sensor.h"
#include "fake_hidapi.h"
#include "platform/clock.h"

class FakeDeviceTest : public ::testing::Test {
 protected:
  // A test may change the clock speedup, so it goes back to 1 both before and after each test and
  // can't carry over into the next one.
  void SetUp() override {
    fakehid::reset();
    plat::setClockSpeedup(1);
  }
  void TearDown() override {
    // Destroy the sensors before reset(). Their open hid_device pointers are addresses of Handle
    // objects that reset() frees.
    sensors_.clear();
    plat::setClockSpeedup(1);
    fakehid::reset();
  }

  // A device whose handler answers every command with status 0 and `value`.
  fakehid::Device& addEchoDevice(uint16_t productId = 0x0421, int reportSize = 64) {
    fakehid::Device& d = fakehid::addDevice(productId, reportSize);
    d.handler = [](fakehid::Handle& h, const fakehid::Report& r) {
      // Only report id 2 gets a reply. Data-out reports (id 4) are recorded but stay unanswered.
      if (r[0] == 2) h.reply(r, 0);
    };
    return d;
  }

  // Each sensor sits behind its own unique_ptr, so earlier references stay valid when the vector
  // grows.
  COrvaneHidSensor& newSensor() {
    sensors_.push_back(std::make_unique<COrvaneHidSensor>());
    return *sensors_.back();
  }

  COrvaneHidSensor& openSensor(int index = 0) {
    COrvaneHidSensor& s = newSensor();
    EXPECT_EQ(s.Open(index), 1);
    return s;
  }

  // Commands (report id 2) written to the device, in order.
  static std::vector<fakehid::Report> commandsTo(fakehid::Device& d) {
    std::vector<fakehid::Report> out;
    for (auto& r : fakehid::writtenTo(d))
      if (r[0] == 2) out.push_back(r);
    return out;
  }
  static std::vector<fakehid::Report> dataOutTo(fakehid::Device& d) {
    std::vector<fakehid::Report> out;
    for (auto& r : fakehid::writtenTo(d))
      if (r[0] == 4) out.push_back(r);
    return out;
  }

 private:
  std::vector<std::unique_ptr<COrvaneHidSensor>> sensors_;
};

// The size test guards the indexing. Byte 0, the report id, is not compared.
inline bool header(const fakehid::Report& r, uint8_t type, uint8_t code, uint8_t sub1, uint8_t sub2) {
  return r.size() > 4 && r[1] == type && r[2] == code && r[3] == sub1 && r[4] == sub2;
}
