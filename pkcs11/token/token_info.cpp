/*
 * Builds CK_TOKEN_INFO from the token's fixed-layout record, its free space and the PIN tries
 * left. Text fields are padded with blanks and carry no terminating NUL, as PKCS#11 requires, and
 * the serial number is spelled out in hex.
 */
#include "token_info.h"

#include <cstring>

namespace qeln::token {

namespace {
void copyText(unsigned char* field, size_t fieldLength, const uint8_t* source, size_t sourceLength) {
  memset(field, ' ', fieldLength);
  for (size_t i = 0; i < sourceLength && i < fieldLength; ++i) {
    uint8_t c = source[i];
    if (c == 0) break;
    // Bytes outside printable ASCII become blanks, so 0x41 0x07 0x42 is shown as A, blank, B.
    field[i] = (c >= 0x20 && c < 0x7F) ? c : ' ';
  }
}

void copyHex(unsigned char* field, size_t fieldLength, const uint8_t* source, size_t sourceLength) {
  static const char kDigits[] = "0123456789ABCDEF";
  memset(field, ' ', fieldLength);
  // A pair of digits is written only if both fit. Eight serial bytes fill the 16 characters
  // exactly, and 0x3A gives 3 and A.
  for (size_t i = 0; i < sourceLength && 2 * i + 1 < fieldLength; ++i) {
    field[2 * i] = static_cast<unsigned char>(kDigits[source[i] >> 4]);
    field[2 * i + 1] = static_cast<unsigned char>(kDigits[source[i] & 0xF]);
  }
}

CK_FLAGS pinFlags(int32_t pinTries) {
  const CK_FLAGS common = CKF_TOKEN_INITIALIZED | CKF_RESTORE_KEY_NOT_NEEDED | CKF_LOGIN_REQUIRED;
  // No tries left means locked, and 1 or 2 are announced as the final try; another count, such as
  // 3, reports the PIN as initialized.
  if (pinTries == 0) return common | CKF_USER_PIN_LOCKED;
  if (pinTries == 1 || pinTries == 2) return common | CKF_USER_PIN_FINAL_TRY;
  return common | CKF_USER_PIN_INITIALIZED;
}
}  // namespace

void fillTokenInfo(const uint8_t (&record)[kTokenInfoLength], int32_t freeSpace, int32_t pinTries,
                   CK_TOKEN_INFO* info) {
  memset(info, 0, sizeof *info);
  // The record holds the label at 0 to 31, the manufacturer at 32 to 63, the model at 64 to 79 and
  // the serial number at 80 to 87; single-byte values follow from 88 to 93.
  copyText(info->label, sizeof info->label, record + 0, 32);
  copyText(info->manufacturerID, sizeof info->manufacturerID, record + 32, 32);
  copyText(info->model, sizeof info->model, record + 64, 16);
  copyHex(info->serialNumber, sizeof info->serialNumber, record + 80, 8);
  info->flags = pinFlags(pinTries);
  info->ulMaxSessionCount = 30;
  info->ulSessionCount = CK_UNAVAILABLE_INFORMATION;
  info->ulMaxRwSessionCount = 30;
  info->ulRwSessionCount = CK_UNAVAILABLE_INFORMATION;
  info->ulMaxPinLen = record[88];
  info->ulMinPinLen = record[89];
  info->ulTotalPublicMemory = 24150;
  // A negative figure is reported as 0, because the cast to an unsigned type would turn -1 into a
  // huge amount of memory.
  info->ulFreePublicMemory = static_cast<CK_ULONG>(freeSpace < 0 ? 0 : freeSpace);
  info->ulTotalPrivateMemory = 24150;
  // The token gives a single free-space figure, so public and private memory report the same one.
  info->ulFreePrivateMemory = info->ulFreePublicMemory;
  info->hardwareVersion = {record[90], record[91]};
  info->firmwareVersion = {record[92], record[93]};
  memset(info->utcTime, ' ', sizeof info->utcTime);
}

}  // namespace qeln::token
