// The token applet (AID D4 10 65 09 90 00 80): key slots with their files and
// data objects, the PIN, device authentication, key generation, key import
// and the RSA private-key operation.
#pragma once
#include <array>
#include <memory>

#include <nlohmann/json.hpp>

#include "emulator/card/apdu.h"
#include "emulator/card/card_crypto.h"
#include "emulator/card/card_session.h"
#include "emulator/card/token_state.h"

namespace emu {

inline const Bytes kTokenAid = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};

class TokenApplet {
 public:
  TokenApplet(std::unique_ptr<TokenState>& state, CardSession& session) : state_(state), session_(session) {}

  // The file control information answered to SELECT.
  Bytes fci() const;
  // Forgets the transient state (SELECT by AID, power cycle, close).
  void reset();
  Reply handle(const Command& c);
  // For the test controls' state read-back.
  nlohmann::json describe() const;

 private:
  TokenState& s() const { return *state_; }
  Bytes tokenInfo() const;

  struct Address {
    Bytes* file;
    size_t offset;
    uint16_t sw;  // why there is no file
  };
  Address address(const Command& c);
  Reply selectFile(const Command& c);
  Reply readBinary(const Command& c);
  Reply updateBinary(const Command& c);
  Reply getData(const Command& c) const;
  Reply putData(const Command& c);
  Reply verify(const Command& c);
  Reply putKey(const Command& c);
  Reply certClear(const Command& c);
  // token_keys.cpp
  Reply getChallenge(const Command& c);
  Reply externalAuthenticate(const Command& c);
  Reply generateKeyPair(const Command& c);
  Reply setKey(const Command& c);
  Reply keyOperation(const Command& c);
  Reply putPrivateKey(const Command& c);
  void dropImport();

  std::unique_ptr<TokenState>& state_;
  CardSession& session_;

  int currentFile_ = 0;
  Bytes challenge_;
  bool authenticated_ = false;
  enum class KeyChoice { None, Issuer, Slot } keyChoice_ = KeyChoice::None;
  int keySlot_ = 0;
  plat::SecureBytes sessionKey_;
  struct Import {
    int slot = -1;
    BlockCipher cipher = BlockCipher::TripleDes;
    Bytes iv;
    plat::SecureBytes record;
    std::array<bool, 3> received{};
  } import_;
};

}  // namespace emu
