// The information applet (AID D4 10 65 09 90 00 50): the card serial number,
// the user directory over its AES channel, device authentication and the
// manufacturer data.
#pragma once
#include <memory>

#include "emulator/card/apdu.h"
#include "emulator/card/token_state.h"

namespace emu {

inline const Bytes kInfoAid = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x50};

class InfoApplet {
 public:
  explicit InfoApplet(std::unique_ptr<TokenState>& state) : state_(state) {}

  void reset() { challenge_.clear(); }
  Reply handle(const Command& c);
  bool hasChallenge() const { return !challenge_.empty(); }

 private:
  TokenState& s() const { return *state_; }
  Reply getChallenge(const Command& c);
  // The per-exchange key from the current challenge, which it consumes.
  std::optional<plat::SecureBytes> takeChannelKey();
  Reply readDirectory();
  Reply writeDirectory(const Command& c);

  std::unique_ptr<TokenState>& state_;
  Bytes challenge_;
};

}  // namespace emu
