// One command APDU as the applets see it, and the replies they give.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace emu {

using Bytes = std::vector<uint8_t>;

// Status words the applets answer.
enum Sw : uint16_t {
  kSwOk = 0x9000,
  kSwWrongLength = 0x6700,
  kSwSecurityNotSatisfied = 0x6982,
  kSwPinBlocked = 0x6984,
  kSwConditionsNotSatisfied = 0x6985,
  kSwNoCurrentFile = 0x6986,
  kSwBadSecureMessaging = 0x6988,
  kSwWrongData = 0x6A80,
  kSwNotFound = 0x6A82,
  kSwWrongP1P2 = 0x6A86,
  kSwDataNotFound = 0x6A88,
  kSwWrongOffset = 0x6B00,
  kSwInsNotSupported = 0x6D00,
  kSwClaNotSupported = 0x6E00,
};

struct Command {
  uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
  Bytes data;            // empty for the commands that take Le
  std::optional<int> le;  // 1..256 (P3 00 means 256) when the command takes Le
};

// Whether byte 4 of this command is Le rather than Lc.
bool takesLe(uint8_t cla, uint8_t ins);

// Splits a short APDU; one trailing byte after the data or Le is ignored.
// Returns nothing when the lengths do not add up.
std::optional<Command> parseCommand(const Bytes& apdu);

// A reply as data || SW1 SW2.
struct Reply {
  Bytes data;
  uint16_t sw = kSwOk;
  // Data that the token's reply mode may hand out through GET RESPONSE.
  bool chainable = false;
};

inline Reply status(uint16_t sw) { return Reply{{}, sw, false}; }
inline Reply ok(Bytes data = {}) { return Reply{std::move(data), kSwOk, false}; }
inline Reply chainableOk(Bytes data) { return Reply{std::move(data), kSwOk, true}; }

}  // namespace emu
