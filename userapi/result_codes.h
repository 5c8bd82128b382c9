// The user API's result codes (int, returned by every bio export).
#pragma once
#include <cstdint>

namespace userapi {

enum Result : int32_t {
  kOk = 0,
  kSelectFailed = 1,        // an applet selection failed
  kPromptCancelled = 5,
  kNotOpen = 100,
  kNoDevice = 102,
  kRefused = 104,           // a status word not listed, the close refused, the open's selection failed
  kNoUser = 105,            // no current user, entry not present, or 6A81
  kNotEnrolled = 131,
  kPromptTimeout = 132,
  kNoMatch = 133,
  kTransport = 141,
  kNoPinLogin = 143,
  kBadArgument = 4000,      // bad handle or bad argument
  kLoadFailed = 4001,       // the device controller library could not be loaded, or the directory not read
  kNoKey = 4002,
  kNoIdentityHash = 4005,
  kIdentityCheckFailed = 4006,
};

// The handle handed to applications.
inline constexpr int32_t kHandle = 99;

}  // namespace userapi
