// Time: the C library's calls on 64-bit time values, and the date and time
// texts that the log and the certificate text use.
#pragma once
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

int64_t QVTime_Time(int64_t* out);
int64_t QVTime_Mktime(struct tm* record);
// The 26-byte asctime / ctime text into the caller's buffer; null for an
// invalid record.
char* QVTime_Asctime(const struct tm* record, char* buffer);
char* QVTime_Ctime(const int64_t* time, char* buffer);
// Broken-down UTC or local time into the caller's record and the calling
// thread's own record, which is returned.
struct tm* QVTime_Gmtime(const int64_t* time, struct tm* record);
struct tm* QVTime_Localtime(const int64_t* time, struct tm* record);

// Today's local texts into buffer, or the calling thread's own buffer when
// it is null: GetDate "%04d%c%02d%c%02d" (11 bytes), GetTime
// "%02d%c%02d%c%02d", GetTimestamp "%04d%c%02d%c%02d%c%02d%c%02d%c%02d"
// (20 bytes). Null when the clock cannot be read.
char* QVTime_GetDate(char separator, char* buffer);
char* QVTime_GetTime(char separator, char* buffer);
char* QVTime_GetTimestamp(char dateSeparator, char middle, char timeSeparator, char* buffer);

#ifdef __cplusplus
}
#endif
