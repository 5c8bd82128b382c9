/*
 * Offers the C library's number parsing, environment, exit and byte-order calls under C linkage.
 * Sleeping goes through the platform clock, and signal setting first maps the toolkit's numbers to
 * the system's. The version calls return constant texts that the caller must not free.
 */
#include "base/numbers.h"

#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

extern "C" {

// Text without a number gives 0, just as "0" does; the calls with an end pointer can tell the two
// apart.
int QVStd_Atoi(const char* text) { return std::atoi(text); }
long QVStd_Atol(const char* text) { return std::atol(text); }
long long QVStd_Atoll(const char* text) { return std::strtoll(text, nullptr, 10); }
double QVStd_Atof(const char* text) { return std::atof(text); }
double QVStd_Strtod(const char* text, char** end) { return std::strtod(text, end); }
// Parsed as a double and then narrowed, so range errors in errno are those of double.
float QVStd_Strtof(const char* text, char** end) { return float(std::strtod(text, end)); }
long double QVStd_Strtold(const char* text, char** end) { return std::strtold(text, end); }
long QVStd_Strtol(const char* text, char** end, int base) { return std::strtol(text, end, base); }
long long QVStd_Strtoll(const char* text, char** end, int base) { return std::strtoll(text, end, base); }
unsigned long QVStd_Strtoul(const char* text, char** end, int base) { return std::strtoul(text, end, base); }
unsigned long long QVStd_Strtoull(const char* text, char** end, int base) { return std::strtoull(text, end, base); }
int QVStd_Abs(int value) { return std::abs(value); }
long long QVStd_Llabs(long long value) { return std::llabs(value); }

// The result points into the environment and must not be freed.
char* QVEnv_Get(const char* name) { return std::getenv(name); }
void QVProc_Exit(int status) { std::exit(status); }
int QVProc_Sleep(unsigned seconds) {
  // Widened before multiplying: 5000000 seconds make 5000000000 ms, more than 32 bits hold.
  plat::sleepMs(uint64_t(seconds) * 1000);
  return 0;
}

// The numbers are not the system's own: 11 means SIGTERM here but is SIGSEGV on Linux, so they
// must pass through this switch.
QVSignalHandlerFn QVSignal_Set(int number, QVSignalHandlerFn handler) {
  int os;
  switch (number) {
    case 2: os = SIGINT; break;
    case 4: os = SIGILL; break;
    case 5: os = SIGABRT; break;
    case 6: os = SIGFPE; break;
    case 8: os = SIGSEGV; break;
    case 11: os = SIGTERM; break;
    default: return SIG_ERR;
  }
  // Null is also the value of SIG_DFL on Linux, so this call cannot restore a default action.
  if (handler == nullptr) return SIG_ERR;
  return std::signal(os, handler);
}

uint32_t QVNet_Htonl(uint32_t value) { return htonl(value); }
uint16_t QVNet_Htons(uint16_t value) { return htons(value); }
uint32_t QVNet_Ntohl(uint32_t value) { return ntohl(value); }
uint16_t QVNet_Ntohs(uint16_t value) { return ntohs(value); }

const char* QVBase_GetVersion(void) { return "2.0.0.0"; }
const char* QVBase_GetVersionText(void) { return "Version : 2.0.0.0, Build Date : Jul 24 2015 11:28:00"; }
const char* QVUtil_GetVersionText(void) { return "Version : 2.0.0.0, Build Date : Jul 24 2015 11:27:57"; }

}  // extern "C"
