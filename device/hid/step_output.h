// Where the HID classes' lines go. Step errors and status words of the
// device controller library go to standard output, as that library has
// always printed them; the earlier edition lives inside hosts that own their
// stdout (a PKCS#11 host, the login prompt) and sends them to the debugger
// output. Notices (crypto-library loader) and APDU reply dumps go to the
// debugger output in both editions.
#pragma once
#include <cstdint>

void hidStepPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void hidNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%02x " per byte, two blanks after every 8th, a line break after every
// 16th and at the end; written only while the debugger output listens. The
// reply of a secret-bearing command shows its length only.
void hidDumpReply(const uint8_t* data, int length, bool withhold);
