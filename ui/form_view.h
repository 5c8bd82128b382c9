// What a form's logic (a page of the token manager) asks of whatever shows
// it: the text of a control by its id, read and written, and a refresh that
// shows the written texts at once. Message boxes go through the platform's
// message-box service. Views: the manager's window and, in tests,
// ScriptedFormView.
#pragma once
#include <string>

namespace ui {

class FormView {
 public:
  virtual ~FormView() = default;
  // UTF-8; an unknown id reads as empty.
  virtual std::string text(int controlId) const = 0;
  virtual void setText(int controlId, const std::string& text) = 0;
  // The written texts are on the screen when this returns (a handler that
  // waits on the device keeps the user-interface thread).
  virtual void refresh() = 0;
};

}  // namespace ui
