// A DER writer that fills its buffer from the back: elements are put in
// front of what is already written, so a SEQUENCE header can wrap the whole
// encoding once its content is known. Shared by the RSA and KCDSA encoders.
#pragma once
#include <cstdint>

extern "C" {

// The bytes from `front` to `size` are the encoding written so far.
struct QVDerWriter {
  uint8_t* buffer;
  int32_t size;
  int32_t front;  // -1 until the first write
};

// Sets up an empty writer with `initialSize` bytes (grown as needed); 13
// when no memory.
int32_t QVDer_Init(QVDerWriter* writer, int32_t initialSize);
// Wipes and frees the buffer.
void QVDer_Free(QVDerWriter* writer);
// Makes sure `room` bytes are free in front; 13 when no memory.
int32_t QVDer_Reserve(QVDerWriter* writer, int32_t room);
// One primitive element in front: BIT STRING gains its unused-bits byte,
// an INTEGER whose first byte is 0x80 or more a leading 0x00, and an empty
// INTEGER content encodes zero (02 01 00).
int32_t QVDer_PutValue(QVDerWriter* writer, uint8_t tag, const uint8_t* content, int32_t length);
// A tag and length in front; for SEQUENCE (0x30) the length is everything
// written so far, for BIT STRING (0x03) length + 1.
int32_t QVDer_PutHeader(QVDerWriter* writer, uint8_t tag, int32_t length);
// The encoding written so far.
const uint8_t* QVDer_Data(const QVDerWriter* writer);
int32_t QVDer_Length(const QVDerWriter* writer);

}
