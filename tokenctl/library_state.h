// The library-wide state: one set per process, nothing of it per token. All
// of it is touched only inside a Transaction.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "tokenctl/s_result.h"
#include "tokenctl/token_device.h"

namespace tokenctl {

constexpr size_t kRawReplyCapacity = 258;   // 256 data bytes and SW1 SW2
constexpr size_t kResponseCapacity = 3096;  // chained GET RESPONSE data
constexpr int kTokenInfoLength = 94;        // TokenInfoData

struct ControlState {
  // The one controller (m_pOHidContext) and its references
  // (m_nOHidContextCount): +1 per S_GetTokenList, -1 per S_Finalize.
  std::unique_ptr<TokenDevice> controller;
  int controllerRefs = 0;

  // The last raw reply, status bytes included.
  std::array<uint8_t, kRawReplyCapacity> rawReply{};
  uint32_t rawReplyLength = 0;
  // Data of the last reply (GET RESPONSE parts appended), no status bytes.
  std::array<uint8_t, kResponseCapacity> response{};
  int responseLength = 0;
  uint8_t sw1 = 0;
  uint8_t sw2 = 0;

  // From the token applet's FCI when S_OpenSession connects a token.
  uint8_t keySlotCount = 0;
  uint8_t cipherId = 0;
  uint8_t pinMode = 0;

  // The device the controller has open through selectTokenDevice, -1 when
  // none; a failed exchange closes it and leaves it in droppedDevice until
  // a later call opens it again (connection.h). resumeCall is the call
  // (Transaction::callSerial) that last tried, resumeResult its answer.
  int openDevice = -1;
  int droppedDevice = -1;
  uint64_t resumeCall = 0;
  S_RESULT resumeResult = S_SUCCESS;

  // The last TokenInfoData read by S_GetTokenList, for S_GetTokenInfo.
  std::array<uint8_t, kTokenInfoLength> tokenInfo{};
  int tokenInfoLength = 0;
};

ControlState& controlState();

// Host-side state that other parts of the library keep per connection (key
// context, session keys) registers here; S_OpenSession runs every handler
// when it connects a token, before it reads the FCI.
using ConnectionResetHandler = void (*)();
void addConnectionResetHandler(ConnectionResetHandler handler);
void runConnectionResetHandlers();

// Clears everything (tests). The controller is deleted.
void resetControlState();
// Library unload: deletes the controller and the state itself.
void releaseControlState();

}  // namespace tokenctl
