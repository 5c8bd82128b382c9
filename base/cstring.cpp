/*
 * Puts the byte-string conversions behind the text result codes: each call forwards to base/binary
 * and passes the outcome through one status mapping.
 */
#include "base/cstring.h"

#include "base/binary.h"
#include "base/status.h"

namespace {

int textStatus(int binaryStatus) {
  switch (binaryStatus) {
    case QV_BIN_OK: return 0;
    case QV_BIN_MEMORY: return QV_TEXT_NO_MEMORY;
    default: return QV_TEXT_NULL_ARGUMENT;
  }
}

}  // namespace

extern "C" {

int QVUtil_BinaryToString(const QVBinary* bytes, char** out) {
  // out is cleared below, so its null check cannot wait for QVBinary_ToString.
  if (out == nullptr) return QV_TEXT_NULL_ARGUMENT;
  *out = nullptr;
  return textStatus(QVBinary_ToString(out, bytes));
}

int QVUtil_StringToBinary(const char* text, QVBinary* bytes) { return textStatus(QVBinary_SetString(bytes, text)); }

}  // extern "C"
