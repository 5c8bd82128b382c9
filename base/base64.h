// Base64 of RFC 4648 (the standard alphabet, "=" padding).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// *out receives a new buffer of exactly 4 * ceil(n / 3) characters (followed
// by a zero byte not counted in *outLength). 0; 9001 a null argument or a
// negative n; 9002 memory exhausted (or a length past 32 bits).
int QVBase64_Encode(char** out, int32_t* outLength, const uint8_t* data, int32_t n);

// Decodes the n characters of text (all of them are read, none beyond): a
// last group of 2 or 3 characters gives 1 or 2 bytes, with its padding to 4
// characters or without any. 0; 9001 a null argument or a negative n; 9002
// memory exhausted; 9003 a character outside the alphabet (blanks and line
// ends included), a last group of one character, or padding that is not
// "=" or "==" completing the last group. *out is null after a failure.
int QVBase64_Decode(uint8_t** out, int32_t* outLength, const char* text, int32_t n);

// Wipes and releases a buffer of either call; null is ignored. 0.
int QVBase64_Free(void* buffer);

#ifdef __cplusplus
}
#endif
