// The token applet's commands as short APDUs (one-byte Lc and Le), and the
// file and data-object numbers of its key slots. Class 00 are the ISO
// commands, class 90 the applet's own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/secure.h"

namespace tokenctl {

// Wiped when freed: commands carry PINs, session keys and key material.
using Apdu = plat::SecureBytes;

// Application identifier of the token applet (TokenApplet80).
inline constexpr uint8_t kTokenAppletAid[7] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};

// Data objects (P2 of GET DATA / PUT DATA, P1 is always 01).
constexpr uint8_t kObjTokenInfo = 0x11;     // TokenInfoData, 94 bytes
constexpr uint8_t kObjCertListInfo = 0x91;  // CertListInfo, 8 bytes
constexpr uint8_t kObjStatusByte = 0x92;    // key and PIN status, 1 byte
constexpr uint8_t kObjIssuerKey = 0xF0;     // IssuerPublicKey, 134 bytes
constexpr uint8_t objCertificateR(int slot) { return static_cast<uint8_t>(0x41 + slot); }
constexpr uint8_t objCertLength(int slot) { return static_cast<uint8_t>(0x51 + slot); }

// Files F8(4i+1) .. F8(4i+4) of key slot i.
constexpr uint8_t fileFirst(int slot) { return static_cast<uint8_t>(4 * slot + 1); }
constexpr uint8_t fileSecond(int slot) { return static_cast<uint8_t>(4 * slot + 2); }
constexpr uint8_t fileCertificate(int slot) { return static_cast<uint8_t>(4 * slot + 3); }
constexpr uint8_t filePublicKey(int slot) { return static_cast<uint8_t>(4 * slot + 4); }

// Largest data field of one UPDATE BINARY or READ BINARY chunk.
constexpr size_t kFileChunk = 200;

// The most data bytes the token's reply to a command can carry, GET RESPONSE
// parts together: Le for the reads (00 is 256), one short reply for the
// applet's FCI, a key operation's result and the authentication check value,
// nothing for the commands that only answer a status word.
size_t largestReply(const uint8_t* apdu, size_t length);

// ISO_CODE_SELECT_FILE
Apdu apduSelectTokenApplet();
Apdu apduSelectFile(uint8_t fileNumber);  // 00 A4 00 00 02 F8 xx
// ISO_CODE_GET_RESPONSE
Apdu apduGetResponse(uint8_t le);
// ISO_CODE_GET_DATA / ISO_CODE_PUT_DATA
Apdu apduGetData(uint8_t object, uint8_t le);
Apdu apduPutData(uint8_t object, const uint8_t* data, size_t length);
// ISO_CODE_READ_BINARY / ISO_CODE_UPDATE_BINARY at a big-endian offset in
// the selected file.
Apdu apduReadBinary(uint16_t offset, uint8_t le);
Apdu apduUpdateBinary(uint16_t offset, const uint8_t* data, size_t length);
// ISO_CODE_GET_CHALLENGE
Apdu apduGetChallenge(uint8_t p1, uint8_t le);
// ISO_CODE_CERTIFY: plain PIN (P1 00), RSA PIN block (P1 82, 128 bytes),
// AES PIN block (P1 88, 48 bytes), and the status query (Lc 00).
Apdu apduVerifyPin(const uint8_t* pin, size_t length);
Apdu apduVerifyPinBlock(uint8_t p1, const uint8_t* block, size_t length);
Apdu apduPinStatusQuery();
// ISO_CODE_EXTERNAL_AUTH
Apdu apduExternalAuthenticate(const uint8_t* data, size_t length);
// ISO_CODE_PUT_KEY (P1 85 plain 8 bytes, 82 RSA block, 88 AES block)
Apdu apduPutKey(uint8_t p1, const uint8_t* data, size_t length);
// ISO_CODE_GEN_KEY_PAIR for slot i, key type 0x11 (1024) or 0x12 (2048).
Apdu apduGenerateKeyPair(int slot, uint8_t keyType);
// ISO_CODE_SET_KEY: the slot's key for a key operation, the issuer key for
// the session key, and a key chunk's cipher (C = cipher id + 9: 19, 29, 49).
Apdu apduSetKeyForOperation(int slot);
Apdu apduSetKeyForSessionKey();
Apdu apduSetKeyForChunk(uint8_t cipherId, int slot);
// ISO_CODE_KEY_OPERATION on a 128-byte block (also the wrapped session key)
// or a 256-byte block (its byte 0 travels in P2, Lc FF).
Apdu apduKeyOperation(const uint8_t* block, size_t length);
// ISO_CODE_PUT_PRIVATE_KEY: an encrypted chunk at a big-endian offset.
Apdu apduPutPrivateKey(uint16_t offset, const uint8_t* data, size_t length);
// ISO_CODE_CERT_CLEAR of file F8(fileNumber), Lc 00.
Apdu apduCertClear(uint8_t fileNumber);

}  // namespace tokenctl
