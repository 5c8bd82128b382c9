// What the secure element keeps across power cycles and daemon restarts:
// the per-token factory settings, the token applet's files, data objects,
// keys and PIN, and the information applet's user directory.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/card/apdu.h"
#include "emulator/card/rsa_key.h"
#include "platform/secure.h"

namespace emu {

inline constexpr int kMaxSlots = 7;
inline constexpr int kMaxPinTries = 5;
inline constexpr size_t kDirectoryLength = 80;

struct FactorySettings {
  uint8_t cipherId = 0x10;    // FCI byte 23: 0x10 triple DES, 0x20 SEED, 0x40 AES
  uint8_t statusByte = 0x00;  // bit 7: device authentication before key generation
  bool infoApplet = true;
  bool chained = true;        // reply mode: 61 xx + GET RESPONSE, else direct
  uint8_t fciVersion = 4;     // FCI byte 19
  uint8_t slotCount = 7;      // FCI byte 20; the applet itself has at most 7
  std::string name = "LumoraToken";  // the host lists a token by its name up to the first blank
  Bytes csn;                  // 8 bytes
  Bytes directory;            // the user directory a factory reset restores
  Bytes manufacture;          // 4 bytes
  plat::SecureBytes deviceKey;  // 16 bytes, keys the device-authentication answer
};

struct TokenState {
  FactorySettings factory;
  std::unique_ptr<RsaKey> issuerKey;
  std::array<Bytes, 4 * kMaxSlots> files;  // file F8(n) is files[n - 1]
  Bytes certList;                          // object 01 91
  std::array<Bytes, kMaxSlots> rValues;     // objects 01 41+i
  std::array<Bytes, kMaxSlots> certLengths;  // objects 01 51+i
  std::array<std::unique_ptr<RsaKey>, kMaxSlots> keys;
  plat::SecureBytes pin;
  int pinTries = kMaxPinTries;
  Bytes directory;

  // A new token: fresh serial number, issuer key and device key, then the
  // factory reset.
  static std::unique_ptr<TokenState> manufacture();

  // Empty slots and files, the reset PIN from the settings, the factory
  // directory. The factory settings and the issuer key stay.
  void factoryReset();

  // Slots the applet really has (the FCI may claim more).
  int slots() const;
  static size_t fileSize(int fileNumber);
  Bytes* file(int fileNumber);
  // Clearing a public-key file drops the slot's private key with it.
  void clearFile(int fileNumber);

  nlohmann::json save() const;
  // Throws std::invalid_argument when the saved state is malformed.
  static std::unique_ptr<TokenState> load(const nlohmann::json& saved);
};

nlohmann::json saveFactory(const FactorySettings& f);
// Applies the members present in `in` over `f`; throws std::invalid_argument.
void applyFactory(const nlohmann::json& in, FactorySettings& f);

}  // namespace emu
