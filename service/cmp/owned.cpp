/*
 * Gets a signature from a callback in two calls, one for its size and one for its bytes, and hands
 * the filled buffer over only when the answer fits the room given.
 */
#include "owned.h"


namespace cmp {

int32_t signTwice(const QVCMPCallbacks* callbacks, const QVBinary* data, int32_t index, QVBinary* signature,
                  int32_t failedSecond) {
  QVBinary probe{};
  const int32_t first = callbacks->sign(&probe, data, index, 0, 1, callbacks->user);
  if (first == QV_PKI_OK) return QV_PKI_OK;
  if (first != QV_PKI_SIGNATURE_BUFFER) return first;
  if (probe.data != nullptr || probe.length <= 0 || probe.length > 64 * 1024) return QV_PKI_SECOND_SIGN;
  QVBinary room{};
  if (QVBinary_Init(&room, probe.length) != 0) return QV_PKI_MEMORY;
  uint8_t* const buffer = room.data;
  const int32_t capacity = room.length;
  const int32_t second = callbacks->sign(&room, data, index, 0, 1, callbacks->user);
  if (second != QV_PKI_OK || room.data != buffer || room.length < 0 || room.length > capacity) {
    // The callback may have changed room, so the saved pointer and capacity go back in and the
    // wipe covers the whole buffer.
    room.data = buffer;
    room.length = capacity;
    QVBinary_SecureClear(&room);
    // With failedSecond 0 a status of 5 comes back as 5, while an OK with a bad length becomes
    // QV_PKI_SECOND_SIGN.
    return second != QV_PKI_OK && failedSecond == 0 ? second : (failedSecond ? failedSecond : QV_PKI_SECOND_SIGN);
  }
  QVBinary_SecureClear(signature);
  *signature = room;
  return QV_PKI_OK;
}

}  // namespace cmp
