/*
 * Opens a named event that already exists, then waits on it or signals it, holding the handle for
 * just that one call. When the event cannot be opened, both functions return at once. Callers get
 * no result, since each outcome goes to the debug log alone.
 */
#include "login_events.h"

#include "log/log_facade.h"
#include "platform/named_event.h"
#include "platform/process.h"

namespace qeln::module {

void waitEvent(const char* name) {
  auto event = plat::NamedEvent::open(name);
  if (!event) {
    base::logDebug("(%s) OpenEvent faile (%d)\n", "waitEvent", 2);
    return;
  }
  unsigned tid = plat::currentThreadId();
  base::logDebug("(%s) wait Event (%0X)\n", "waitEvent", tid);
  plat::WaitResult r = event->wait(2000);
  int code = 0;
  switch (r) {
    case plat::WaitResult::Signaled:
      base::logDebug("(%s) WaitForSingleObject WAIT_OBJECT_0 (%0X)", "waitEvent", tid);
      break;
    case plat::WaitResult::Timeout:
      base::logDebug("(%s) WaitForSingleObject WAIT_TIMEOUT", "waitEvent");
      code = 0x102;
      break;
    case plat::WaitResult::Failed:
      base::logDebug("(%s) WaitForSingleObject WAIT_FAILED : %08X", "waitEvent", 0u);
      code = -1;
      break;
  }
  base::logDebug("(%s) get Event out ulRet = %d (%0X)\n", "waitEvent", code, tid);
  // Reached after a time-out or a failed wait as well, so the event is signalled whatever the wait
  // returned.
  event->signal();
}

void setEvent() {
  auto event = plat::NamedEvent::open("process_A2 event");
  if (!event) {
    base::logDebug("(%s) OpenEvent faile (%d)\n", "setEvent", 2);
    return;
  }
  base::logDebug("(%s) SetEvent", "setEvent");
  event->signal();
}

}  // namespace qeln::module
