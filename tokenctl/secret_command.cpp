/*
 * Assembles a command around a secret in one static buffer, sends it and zeroes the buffer; the
 * shared reply buffers are wiped by a separate call.
 */
#include "tokenctl/secret_command.h"

#include <cstring>

#include "platform/secure.h"
#include "tokenctl/library_state.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

std::array<uint8_t, kSecretCommandCapacity>& buffer() {
  static std::array<uint8_t, kSecretCommandCapacity> command{};
  return command;
}

// Zeroes the buffer when the exchange is over, whichever way it ended.
struct WipeOnExit {
  ~WipeOnExit() { plat::secureZero(buffer().data(), buffer().size()); }
};

}  // namespace

S_RESULT transmitSecret(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data, size_t length) {
  // Lc is a single byte, and 5 + 255 is exactly the buffer's capacity.
  if (length > 255 || (data == nullptr && length > 0)) return S_ERR_BAD_LENGTH;
  Transaction transaction;
  // Declared after the Transaction, so it is destroyed first: the shared buffer is zeroed while
  // the transaction is still held.
  WipeOnExit wipe;
  auto& command = buffer();
  command[0] = cla;
  command[1] = ins;
  command[2] = p1;
  command[3] = p2;
  command[4] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(command.data() + 5, data, length);
  return TOOL_SCardTransmit(command.data(), 5 + length);
}

const std::array<uint8_t, kSecretCommandCapacity>& secretCommandBuffer() { return buffer(); }

// Clears contents only; the lengths and status bytes stay readable.
void wipeReplyBuffers() {
  ControlState& s = controlState();
  plat::secureZero(s.rawReply.data(), s.rawReply.size());
  plat::secureZero(s.response.data(), s.response.size());
}

}  // namespace tokenctl
