// A dialog's logic (timers, moments, message boxes, results) and the modal
// loop that runs it on a view, as a Windows modal dialog runs its handlers:
// timers fire on the dialog's thread, button presses call OnOK/OnCancel, and
// a handler may pump waiting input while it works.
#pragma once
#include <cstdint>
#include <string>

#include "ui/view.h"

namespace ui {

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual void setMoment(const Moment& moment) = 0;
  virtual int messageBox(const std::string& text, const std::string& caption = {},
                         uint32_t type = plat::MB_OK) = 0;
  virtual void setTimer(int id, uint64_t periodMs) = 0;
  virtual void killTimer(int id) = 0;
  // Dispatches every button press that is waiting (PeekMessage/DispatchMessage
  // inside a long handler); timers are not fired from here.
  virtual void pumpPendingInput() = 0;
  // Ends the modal loop once the running handler returns.
  virtual void endDialog(int code) = 0;
  virtual bool userCanCancel() const = 0;
};

class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual DialogLayout layout() const = 0;
  virtual void onShow(DialogHost& host) {}
  virtual void onTimer(DialogHost& host, int timerId) {}
  virtual void onOk(DialogHost& host) { host.endDialog(plat::IDOK); }
  virtual void onCancel(DialogHost& host) { host.endDialog(plat::IDCANCEL); }
};

// Runs the dialog on an opened view until it ends; closes the view and
// returns the end code.
int runModal(Dialog& dialog, View& view);

}  // namespace ui
