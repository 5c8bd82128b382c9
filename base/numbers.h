// Number parsing, process calls, signals and byte order.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int QVStd_Atoi(const char* text);
long QVStd_Atol(const char* text);
long long QVStd_Atoll(const char* text);  // base 10
double QVStd_Atof(const char* text);
double QVStd_Strtod(const char* text, char** end);
float QVStd_Strtof(const char* text, char** end);
long double QVStd_Strtold(const char* text, char** end);
long QVStd_Strtol(const char* text, char** end, int base);
long long QVStd_Strtoll(const char* text, char** end, int base);
unsigned long QVStd_Strtoul(const char* text, char** end, int base);
unsigned long long QVStd_Strtoull(const char* text, char** end, int base);
int QVStd_Abs(int value);
long long QVStd_Llabs(long long value);

char* QVEnv_Get(const char* name);
void QVProc_Exit(int status) __attribute__((noreturn));
// Sleeps on the system clock; 0.
int QVProc_Sleep(unsigned seconds);

// The toolkit's signal numbers: 2 interrupt, 4 illegal instruction,
// 5 abort, 6 floating-point error, 8 segment violation, 11 termination.
typedef void (*QVSignalHandlerFn)(int);
// The previous handler; (QVSignalHandlerFn)-1 for an unknown number, a
// null handler or a failure.
QVSignalHandlerFn QVSignal_Set(int number, QVSignalHandlerFn handler);

uint32_t QVNet_Htonl(uint32_t value);
uint16_t QVNet_Htons(uint16_t value);
uint32_t QVNet_Ntohl(uint32_t value);
uint16_t QVNet_Ntohs(uint16_t value);

const char* QVBase_GetVersion(void);
const char* QVBase_GetVersionText(void);
const char* QVUtil_GetVersionText(void);

#ifdef __cplusplus
}
#endif
