// The texts of the user API's fingerprint prompt (UTF-8).
#pragma once

namespace userapi::text {

inline constexpr const char* kPrompt = "지문을 인증해 주세요";
inline constexpr const char* kEnrol = "지문을 등록해 주세요";
inline constexpr const char* kCancelled = "지문인증 취소!!";
inline constexpr const char* kTimeout = "입력시간 초과!!";
inline constexpr const char* kMismatch = "지문인증 실패!!";
inline constexpr const char* kSuccess = "지문인증 성공!!";
inline constexpr const char* kNoEnrolledBox = "등록된 지문이 없습니다.";
inline constexpr const char* kLibraryMissingBox = "SensorLink.dll 파일을 찾을 수 없습니다.";

}  // namespace userapi::text
