// RFC 2510 TCP framing: the header read and written without any I/O.
#include "connection.h"

int32_t QVCMPFrame_ReadHeader(const uint8_t header[QV_CMP_FRAME_HEADER], int32_t* bodyLength, int32_t* type) {
  if (header == nullptr || bodyLength == nullptr || type == nullptr) return QV_PKI_ARGUMENT;
  const uint32_t length = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
                          uint32_t(header[3]);
  if (header[4] > 6) return QV_PKI_FRAME_TYPE;
  // The length counts the type byte, so 0 is no frame at all; a length from
  // the network is never trusted with an allocation beyond the cap.
  if (length == 0 || length - 1 > uint32_t(QV_CMP_FRAME_MAX_BODY)) return QV_PKI_MEMORY;
  *bodyLength = int32_t(length - 1);
  *type = header[4];
  return QV_PKI_OK;
}

int32_t QVCMPFrame_Encode(QVBinary* out, const uint8_t* body, int32_t length, uint8_t type) {
  if (out == nullptr || length < 0 || (body == nullptr && length > 0)) return QV_PKI_ARGUMENT;
  if (length > QV_CMP_FRAME_MAX_BODY) return QV_PKI_MEMORY;
  const uint32_t field = uint32_t(length) + 1;
  const uint8_t header[QV_CMP_FRAME_HEADER] = {uint8_t(field >> 24), uint8_t(field >> 16), uint8_t(field >> 8),
                                               uint8_t(field), type};
  QVBinary_SecureClear(out);
  if (QVBinary_Set(out, header, QV_CMP_FRAME_HEADER) != 0) return QV_PKI_MEMORY;
  if (length > 0 && QVBinary_Append(out, body, length) != 0) {
    QVBinary_SecureClear(out);
    return QV_PKI_MEMORY;
  }
  return QV_PKI_OK;
}
