// The two login events that a program outside the system may create. The
// module only opens them: when they do not exist, waiting and signalling are
// skipped.
#pragma once

namespace qeln::module {

// Waits at most 2 s on the named event, then signals it again.
void waitEvent(const char* name);
// Signals "process_A2 event".
void setEvent();

}  // namespace qeln::module
