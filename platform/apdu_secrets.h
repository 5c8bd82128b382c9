// Which parts of an APDU exchange carry secrets (a PIN or PIN block, key
// material, the plain text of a private-key operation, R values) and must
// appear in logs and traces as their length only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

struct ApduSecrecy {
  bool commandData = false;  // the bytes after CLA INS P1 P2 Lc
  bool replyData = false;    // the reply apart from SW1 SW2
};

// One command on its own (a GET RESPONSE is not secret by itself).
ApduSecrecy apduSecrecy(const uint8_t* apdu, size_t length);

// Follows a run of exchanges: a GET RESPONSE carries the rest of the reply of
// the command before it, so it inherits that command's reply secrecy.
class ApduSecrecyTracker {
 public:
  ApduSecrecy command(const uint8_t* apdu, size_t length);

 private:
  bool chainedReplySecret_ = false;
};

}  // namespace plat
