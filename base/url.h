// Percent-encoding of URLs. Each call writes a new heap C string into *out
// (release it with free): 0; 9001 a null argument; 9002 memory exhausted
// (*out is then null).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Keeps - . / 0-9 : @ A-Z \ _ a-z; every other byte becomes "%xx" (lower case).
int QVUrl_Encode(const char* text, char** out);
// Keeps - . 0-9 A-Z _ a-z ~; every other byte becomes "%xx" (lower case).
int QVUrl_EncodeComponent(const char* text, char** out);

// "%" and two hex digits (either case) become their byte, "+" a blank.
// A "%" not followed by two hex digits, or by "00", is copied as it is: the
// text never ends early and nothing past its end is read.
int QVUrl_Decode(const char* text, char** out);
// The same, keeping "+".
int QVUrl_DecodeComponent(const char* text, char** out);

#ifdef __cplusplus
}
#endif
