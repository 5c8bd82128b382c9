/*
 * Sends the controller's printf-style step and trace lines to the debug output, each kind gated by
 * its own edition flag.
 */
#include "device/controller/ctrl_print.h"

#include <cstdarg>

#include "device/controller/ctrl_orvane_sensor.h"
#include "device/hid/ctrl_result.h"
#include "platform/debug_sink.h"

namespace lumora::ctrl {

namespace {
void printTo(bool enabled, const char* format, va_list args) {
  // When disabled nothing is formatted, yet the callers' arguments are still evaluated.
  if (enabled) plat::debugVPrintf(format, args);
}
}  // namespace

void stepLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printTo(kEdition.printsSteps, format, args);
  va_end(args);
}

void traceLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Set for PAXELMANAGER alone; SENSORLINK prints step lines but no traces.
  printTo(kEdition.tracesTranceive, format, args);
  va_end(args);
}

const char* resultName(int result) { return GetCtrlErrorString(result); }

}  // namespace lumora::ctrl
