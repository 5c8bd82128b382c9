// C strings to and from byte strings. 0; 9001 a null argument (or a byte
// string with a negative length); 9002 memory exhausted.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct QVBinary;

// *out receives a new heap C string: the bytes and a terminating zero
// (release it with free); *out is null after a failure.
int QVUtil_BinaryToString(const struct QVBinary* bytes, char** out);
// bytes receives a copy of the text with its terminating zero, and the
// text's length; what it held before is not released.
int QVUtil_StringToBinary(const char* text, struct QVBinary* bytes);

#ifdef __cplusplus
}
#endif
