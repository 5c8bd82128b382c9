/*
 * Wraps the C library's time conversions for 64-bit seconds and formats the current local time as
 * fixed-width text. The current time comes from qvbase::wallClockNow, so a clock set there also
 * moves the texts, while the conversions work on the caller's value. Results without a caller's
 * buffer live in per-thread storage, which the next such call of the same function on that thread
 * overwrites.
 */
#include "base/time_text.h"

#include <cstdio>
#include <ctime>

#include "base/internal/wall_clock.h"

namespace {

thread_local struct tm t_gmtime, t_localtime;
// A date is 10 characters and a timestamp 19, each plus the terminator.
thread_local char t_date[11], t_time[20], t_timestamp[20];

// Two-digit fields, bounded so that the texts always fit their buffers.
unsigned two(int value) { return unsigned(value) % 100u; }
// tm_year counts from 1900, so 124 gives 2024.
unsigned four(int year) { return unsigned(year + 1900) % 10000u; }

bool localNow(struct tm* out) {
  time_t now = time_t(qvbase::wallClockNow());
  return localtime_r(&now, out) != nullptr;
}

}  // namespace

extern "C" {

int64_t QVTime_Time(int64_t* out) {
  // Read once, so that *out and the returned value cannot differ.
  int64_t now = qvbase::wallClockNow();
  if (out != nullptr) *out = now;
  return now;
}

// mktime reads the record as local time and normalises its fields in place. Its failure value -1
// is also the second before the epoch.
int64_t QVTime_Mktime(struct tm* record) { return int64_t(mktime(record)); }

char* QVTime_Asctime(const struct tm* record, char* buffer) {
  if (record == nullptr || buffer == nullptr) return nullptr;
  return asctime_r(record, buffer);
}

char* QVTime_Ctime(const int64_t* time, char* buffer) {
  if (time == nullptr || buffer == nullptr) return nullptr;
  time_t t = time_t(*time);
  return ctime_r(&t, buffer);
}

struct tm* QVTime_Gmtime(const int64_t* time, struct tm* record) {
  if (time == nullptr) return nullptr;
  time_t t = time_t(*time);
  // Fails when the year does not fit the record; the caller's record is then left untouched.
  if (gmtime_r(&t, &t_gmtime) == nullptr) return nullptr;
  if (record != nullptr) *record = t_gmtime;
  return &t_gmtime;
}

struct tm* QVTime_Localtime(const int64_t* time, struct tm* record) {
  if (time == nullptr) return nullptr;
  time_t t = time_t(*time);
  if (localtime_r(&t, &t_localtime) == nullptr) return nullptr;
  if (record != nullptr) *record = t_localtime;
  return &t_localtime;
}

char* QVTime_GetDate(char separator, char* buffer) {
  struct tm now;
  if (!localNow(&now)) return nullptr;
  char* out = buffer != nullptr ? buffer : t_date;
  // The bound is the size of t_date even for a caller's buffer, which must therefore hold 11
  // bytes. tm_mon starts at 0, hence the + 1.
  snprintf(out, sizeof t_date, "%04u%c%02u%c%02u", four(now.tm_year), separator, two(now.tm_mon + 1), separator,
           two(now.tm_mday));
  return out;
}

char* QVTime_GetTime(char separator, char* buffer) {
  struct tm now;
  if (!localNow(&now)) return nullptr;
  char* out = buffer != nullptr ? buffer : t_time;
  // The bound is 9, eight characters and the terminator, and not the 20 of t_time: a caller's
  // buffer need only hold 9.
  snprintf(out, 9, "%02u%c%02u%c%02u", two(now.tm_hour), separator, two(now.tm_min), separator, two(now.tm_sec));
  return out;
}

char* QVTime_GetTimestamp(char dateSeparator, char middle, char timeSeparator, char* buffer) {
  struct tm now;
  if (!localNow(&now)) return nullptr;
  char* out = buffer != nullptr ? buffer : t_timestamp;
  snprintf(out, sizeof t_timestamp, "%04u%c%02u%c%02u%c%02u%c%02u%c%02u", four(now.tm_year), dateSeparator,
           two(now.tm_mon + 1), dateSeparator, two(now.tm_mday), middle, two(now.tm_hour), timeSeparator,
           two(now.tm_min), timeSeparator, two(now.tm_sec));
  return out;
}

}  // extern "C"
