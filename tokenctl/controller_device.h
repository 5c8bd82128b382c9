// The library's own edition of CCtrlOrvaneSensor behind TokenDevice.
#pragma once

namespace tokenctl {

// Makes the library build its controller from the controller edition.
void installControllerEdition();

}  // namespace tokenctl
