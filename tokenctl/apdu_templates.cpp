/*
 * Builds the token's commands as byte strings and sends nothing itself. Each builder makes a
 * four-byte header and passes it to withData, which appends a length byte and the data, or to
 * withLe, which appends the expected reply length; no command here carries both. largestReply
 * works the other way, reading a finished command to bound its reply. No state is kept, so
 * selecting a file or setting a key before the command that relies on it is left to the caller.
 */
#include "tokenctl/apdu_templates.h"

#include <stdexcept>

namespace tokenctl {
namespace {

Apdu header(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2) { return Apdu{cla, ins, p1, p2}; }

// A command with a data field; short APDUs carry at most 255 data bytes.
Apdu withData(Apdu apdu, const uint8_t* data, size_t length) {
  // Lc is a single byte, so 256 would be cast to 00 and the token would see an empty command
  // followed by stray bytes.
  if (length > 255) throw std::length_error("APDU data field longer than 255 bytes");
  apdu.push_back(static_cast<uint8_t>(length));
  // A zero length still leaves an Lc byte of 00, and data may then be null.
  if (length > 0) apdu.insert(apdu.end(), data, data + length);
  return apdu;
}

Apdu withLe(Apdu apdu, uint8_t le) {
  apdu.push_back(le);
  return apdu;
}

// The data field of one short reply.
constexpr size_t kShortReplyData = 256;

uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

size_t largestReply(const uint8_t* apdu, size_t length) {
  if (length < 4) return 0;
  const uint8_t cla = apdu[0], ins = apdu[1];
  if (cla == 0x00) {
    switch (ins) {
      case 0xCA:  // GET DATA
      case 0xB0:  // READ BINARY
      case 0xC0:  // GET RESPONSE
      case 0x84:  // GET CHALLENGE
        // These reads are exactly a header plus Le, so with any other length there is no Le at
        // index 4 to rely on.
        if (length != 5) return 0;
        return apdu[4] == 0 ? kShortReplyData : apdu[4];
      case 0xA4:  // SELECT: by name the FCI, by file nothing
        return apdu[2] == 0x04 ? kShortReplyData : 0;
      case 0x82:  // EXTERNAL AUTHENTICATE: the check value
        return kShortReplyData;
      default:
        return 0;
    }
  }
  if (cla == 0x90 && ins == 0x2E) return kShortReplyData;  // KEY OPERATION
  return 0;
}

Apdu apduSelectTokenApplet() {
  return withData(header(0x00, 0xA4, 0x04, 0x00), kTokenAppletAid, sizeof kTokenAppletAid);
}

Apdu apduSelectFile(uint8_t fileNumber) {
  const uint8_t fid[2] = {0xF8, fileNumber};
  return withData(header(0x00, 0xA4, 0x00, 0x00), fid, 2);
}

Apdu apduGetResponse(uint8_t le) { return withLe(header(0x00, 0xC0, 0x00, 0x00), le); }

Apdu apduGetData(uint8_t object, uint8_t le) { return withLe(header(0x00, 0xCA, 0x01, object), le); }

Apdu apduPutData(uint8_t object, const uint8_t* data, size_t length) {
  return withData(header(0x00, 0xDA, 0x01, object), data, length);
}

Apdu apduReadBinary(uint16_t offset, uint8_t le) {
  return withLe(header(0x00, 0xB0, hi(offset), lo(offset)), le);
}

Apdu apduUpdateBinary(uint16_t offset, const uint8_t* data, size_t length) {
  return withData(header(0x00, 0xD6, hi(offset), lo(offset)), data, length);
}

Apdu apduGetChallenge(uint8_t p1, uint8_t le) { return withLe(header(0x00, 0x84, p1, 0x00), le); }

Apdu apduVerifyPin(const uint8_t* pin, size_t length) {
  return withData(header(0x00, 0x20, 0x00, 0x01), pin, length);
}

Apdu apduVerifyPinBlock(uint8_t p1, const uint8_t* block, size_t length) {
  return withData(header(0x00, 0x20, p1, 0x01), block, length);
}

// Same header as apduVerifyPin with Lc 00, so an empty PIN passed there would build this query
// instead of a verification.
Apdu apduPinStatusQuery() { return withData(header(0x00, 0x20, 0x00, 0x01), nullptr, 0); }

Apdu apduExternalAuthenticate(const uint8_t* data, size_t length) {
  return withData(header(0x00, 0x82, 0x00, 0x00), data, length);
}

Apdu apduPutKey(uint8_t p1, const uint8_t* data, size_t length) {
  return withData(header(0x90, 0x24, p1, 0x01), data, length);
}

Apdu apduGenerateKeyPair(int slot, uint8_t keyType) {
  static constexpr uint8_t kExponent[4] = {0x00, 0x01, 0x00, 0x01};
  // Slots count from 0 here and from 1 in P1. The exponent is 65537, big-endian in four bytes.
  return withData(header(0x90, 0x46, static_cast<uint8_t>(slot + 1), keyType), kExponent, 4);
}

Apdu apduSetKeyForOperation(int slot) {
  // The one-based slot number sits in the high half of P2: slot 0 gives 0x10, slot 2 gives 0x30.
  return withData(header(0x90, 0x2A, 0x08, static_cast<uint8_t>((slot + 1) * 16)), nullptr, 0);
}

Apdu apduSetKeyForSessionKey() { return withData(header(0x90, 0x2A, 0x08, 0x88), nullptr, 0); }

Apdu apduSetKeyForChunk(uint8_t cipherId, int slot) {
  static constexpr uint8_t kZeroIv[16] = {};
  const size_t ivLength = cipherId == 0x10 ? 8 : 16;  // triple DES has 8-byte blocks
  // Slot 2 with cipher id 0x10 gives P1 0x19, P2 0x83 and an 8-byte IV.
  return withData(header(0x90, 0x2A, static_cast<uint8_t>(cipherId + 9), static_cast<uint8_t>(0x81 + slot)),
                  kZeroIv, ivLength);
}

Apdu apduKeyOperation(const uint8_t* block, size_t length) {
  // 256 bytes exceed what Lc can express, so the first byte moves into P2 and P1 01 marks this
  // form. Any other length above 255 throws in withData.
  if (length == 256) return withData(header(0x90, 0x2E, 0x01, block[0]), block + 1, 255);
  return withData(header(0x90, 0x2E, 0x00, 0x00), block, length);
}

Apdu apduPutPrivateKey(uint16_t offset, const uint8_t* data, size_t length) {
  return withData(header(0x90, 0x3C, hi(offset), lo(offset)), data, length);
}

Apdu apduCertClear(uint8_t fileNumber) { return withData(header(0x90, 0x0C, fileNumber, 0x00), nullptr, 0); }

}  // namespace tokenctl
