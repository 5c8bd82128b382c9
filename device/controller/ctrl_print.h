// Step lines of the sensor controller. The device controller library writes
// them to the debugger output (it lives inside its callers' processes, whose
// stdout is theirs); the other editions are silent.
#pragma once

namespace lumora::ctrl {

void stepLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, for the second build's TK_Tranceive trace.
void traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name of a CTRL_RESULT ("CTRL_ERR_FAIL", ..., "UNKNOWN").
const char* resultName(int result);

}  // namespace lumora::ctrl
