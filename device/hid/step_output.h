// Where the HID classes' lines go: step errors, status words, notices
// (crypto-library loader) and APDU reply dumps, in both editions, to the
// debugger output. The libraries that carry these classes live inside hosts
// that own their stdout (a PKCS#11 host, the user API's callers).
#pragma once
#include <cstdint>

void hidPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%02x " per byte, two blanks after every 8th, a line break after every
// 16th and at the end; written only while the debugger output listens. The
// reply of a secret-bearing command shows its length only.
void hidDumpReply(const uint8_t* data, int length, bool withhold);
