// The message-box service. Headless by default: one line on stderr, and the
// box's default answer. Tests script it; the token manager shows windows.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Button sets and answers, with Windows' values so callers keep their logic.
enum : uint32_t { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
                  MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40 };
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  uint32_t type = MB_OK;
};

int messageBox(const std::string& text, const std::string& caption = {}, uint32_t type = MB_OK);

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
// Replaces the service (a scripted one in tests, windows in the manager);
// pass {} to go back to headless. Returns the previous handler.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace plat
