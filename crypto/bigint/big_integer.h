// Conversions between big-endian bytes, text and OpenSSL big integers, and
// the small LFSR filler for numbers of a given size.
#pragma once
#include <openssl/bn.h>

#include <cstdint>

extern "C" {

// A new non-negative integer from `length` big-endian bytes (0 bytes: zero);
// *out is null when it could not be made. Always 0.
int32_t QVBigInteger_FromBytes(const uint8_t* bytes, int32_t length, BIGNUM** out);
// Lower-case hex, "-" first when negative, "0" for zero, two digits per byte
// from the most significant non-zero byte. Room: 2 x bytes + 2 characters.
void QVBigInteger_ToHexString(char* out, const BIGNUM* value);
// Decimal text. *length (without the terminator) smaller than the text:
// writes nothing, stores the text length, -1. Otherwise writes the text and
// a terminator (when out is not null; the buffer holds *length + 1 bytes),
// stores the text length, 0.
int32_t QVBigInteger_ToDecString(const BIGNUM* value, char* out, int32_t* length);
// A number of exactly `bits` significant bits whose two top bits are 1
// (bits 1 gives the number 1); 1 for bits below 1.
int32_t QVBigInteger_RandomBits(int32_t bits, BIGNUM** out);
// Fills `count` bytes from the process-wide LFSR; -1 for a null out.
int32_t QVLfsr_Fill(int32_t count, uint8_t* out);

}
