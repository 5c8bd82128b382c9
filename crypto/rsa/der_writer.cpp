/*
 * Builds DER backwards, from the end of the buffer towards its start. Each value is written first,
 * then its length and tag in front of it, so lengths are known when they are needed. Callers must
 * therefore put the last element first and a SEQUENCE header after its content. When the front
 * runs out, the buffer grows there and the encoding moves along.
 */
#include "crypto/rsa/der_writer.h"

#include <cstdlib>
#include <cstring>

#include "platform/secure.h"

namespace {

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kSequence = 0x30;
constexpr int32_t kHeaderRoom = 7;  // tag, 0x84 and four length bytes, one spare
constexpr int32_t kGrowStep = 512;

// Before the first write the front counts as the end of the buffer, which makes the encoding
// empty.
int32_t frontOf(const QVDerWriter* w) { return w->front < 0 ? w->size : w->front; }

int32_t putByte(QVDerWriter* w, uint8_t b) {
  if (int32_t st = QVDer_Reserve(w, 1)) return st;
  w->front = frontOf(w) - 1;
  w->buffer[w->front] = b;
  return 0;
}

}  // namespace

extern "C" int32_t QVDer_Init(QVDerWriter* writer, int32_t initialSize) {
  writer->buffer = static_cast<uint8_t*>(std::calloc(size_t(initialSize > 0 ? initialSize : 1), 1));
  writer->size = writer->buffer ? initialSize : 0;
  writer->front = -1;
  return writer->buffer ? 0 : 13;
}

extern "C" void QVDer_Free(QVDerWriter* writer) {
  if (!writer || !writer->buffer) return;
  plat::secureZero(writer->buffer, size_t(writer->size));
  std::free(writer->buffer);
  writer->buffer = nullptr;
  writer->size = 0;
  writer->front = -1;
}

extern "C" int32_t QVDer_Reserve(QVDerWriter* w, int32_t room) {
  const int32_t front = frontOf(w);
  if (front >= room) return 0;
  // Rounds the request up to whole steps: room for 600 bytes adds 1,024.
  const int32_t step = kGrowStep * ((room + kGrowStep - 1) / kGrowStep);
  auto* grown = static_cast<uint8_t*>(std::calloc(size_t(w->size + step), 1));
  if (!grown) return 13;
  const int32_t used = w->size - front;
  // The new space belongs in front, so the encoding moves up by `step` and keeps its distance from
  // the end. Pointers obtained earlier from QVDer_Data are invalid after this.
  std::memcpy(grown + step + front, w->buffer + front, size_t(used));
  // The old block may hold private key numbers, so it is wiped before it is freed.
  plat::secureZero(w->buffer, size_t(w->size));
  std::free(w->buffer);
  w->buffer = grown;
  w->size += step;
  w->front = front + step;
  return 0;
}

extern "C" int32_t QVDer_PutHeader(QVDerWriter* w, uint8_t tag, int32_t length) {
  // The caller's length is ignored for a SEQUENCE, which wraps everything written so far.
  if (tag == kSequence) length = w->size - frontOf(w);
  if (tag == kBitString) length += 1;
  // A header takes at most six bytes, so the putByte calls below find their room and cannot fail.
  if (int32_t st = QVDer_Reserve(w, kHeaderRoom)) return st;
  if (length < 0x80) {
    putByte(w, uint8_t(length));
  } else {
    int n = 0;
    // Writing backwards puts the low byte down first: 300 writes 2C, then 01, then 82, which reads
    // as 82 01 2C.
    for (uint32_t v = uint32_t(length); v; v >>= 8, ++n) putByte(w, uint8_t(v));
    putByte(w, uint8_t(0x80 + n));
  }
  return putByte(w, tag);
}

extern "C" int32_t QVDer_PutValue(QVDerWriter* w, uint8_t tag, const uint8_t* content, int32_t length) {
  if (length < 0 || (length > 0 && !content)) return 1;
  // Covers the content and the extra zero byte, so the putByte calls below need no check.
  if (int32_t st = QVDer_Reserve(w, length + kHeaderRoom)) return st;
  w->front = frontOf(w) - length;
  if (length > 0) std::memcpy(w->buffer + w->front, content, size_t(length));
  int32_t headerLength = length;
  if (tag == kBitString) {
    putByte(w, 0x00);  // no unused bits; the header counts it itself
  } else if (tag == kInteger && (length == 0 || content[0] >= 0x80)) {
    // Keeps the value non-negative; an empty content is the integer zero.
    putByte(w, 0x00);
    // The added zero is part of the content: the single byte 80 becomes 02 02 00 80.
    headerLength += 1;
  }
  return QVDer_PutHeader(w, tag, headerLength);
}

extern "C" const uint8_t* QVDer_Data(const QVDerWriter* writer) { return writer->buffer + frontOf(writer); }

extern "C" int32_t QVDer_Length(const QVDerWriter* writer) { return writer->size - frontOf(writer); }
