// The fingerprint prompt's own texts (UTF-8).
#pragma once

namespace fplogin::text {

inline constexpr const char* kPutFinger = "지문을 인증해 주세요";
inline constexpr const char* kPutFingerAgain = "지문을 인증해 주세요.";
// A printf format for the code startIdentify returned; it must keep exactly one int conversion.
inline constexpr const char* kDeviceProblem = "장치에 문제가 있습니다.\r\n다시 시도해 주세요(%d)";
inline constexpr const char* kSuccess = "지문인증 성공!!";
inline constexpr const char* kMismatch = "입력된 지문이 일치하지 않습니다.\r\n다시 입력해 주세요";
// Takes the worker's result when a run ends without a usable read; kNoResult serves a wait that
// ran out of passes.
inline constexpr const char* kCaptureFailure = "입력시간 초과!!(%d)";
inline constexpr const char* kNoResult = "입력시간 초과!!";
inline constexpr const char* kEnrolFinger = "지문을 등록해 주세요";
inline constexpr const char* kNotConnected = "장치가 연결되어 있지 않습니다.";
inline constexpr const char* kNoEnrolledBox = "등록된 지문이 없습니다.";

}  // namespace fplogin::text
