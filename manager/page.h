// A page of the token manager's tab control: its controls as rows (the
// window builds the widgets from them), the texts of its controls, and its
// handlers. The logic reads and writes texts through the page; once a view
// is attached the texts are the view's (what the user typed), before that
// the page keeps them itself, so a page can be filled before its widgets
// exist.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/controller/ctrl_orvane_sensor.h"
#include "ui/form_view.h"

namespace manager {

enum class ControlKind {
  Group,     // a heading over the rows that follow
  Label,     // static text (an id only when the page changes it)
  Edit,      // text the user types
  ReadOnly,  // text the page writes
  Password,  // masked edit
  Spin,      // up-down control that writes its value into its buddy edit
  Button,
};

struct Control {
  ControlKind kind = ControlKind::Label;
  int id = 0;
  std::string text;  // label or button text; an edit's first text
  int buddy = 0;     // Spin: the edit it drives
  int minimum = 0, maximum = 0;  // Spin: its range
};

// The controls by kind, for the pages' layouts.
inline Control group(std::string text) { return {ControlKind::Group, 0, std::move(text), 0, 0, 0}; }
inline Control label(std::string text, int id = 0) { return {ControlKind::Label, id, std::move(text), 0, 0, 0}; }
inline Control edit(int id, std::string text = {}) { return {ControlKind::Edit, id, std::move(text), 0, 0, 0}; }
inline Control readOnly(int id) { return {ControlKind::ReadOnly, id, {}, 0, 0, 0}; }
inline Control password(int id) { return {ControlKind::Password, id, {}, 0, 0, 0}; }
inline Control spin(int id, int buddy, int minimum, int maximum) {
  return {ControlKind::Spin, id, {}, buddy, minimum, maximum};
}
inline Control button(int id, std::string text) { return {ControlKind::Button, id, std::move(text), 0, 0, 0}; }

struct PageLayout {
  std::vector<std::vector<Control>> rows;
};

class Page {
 public:
  explicit Page(int dialogId) : dialogId_(dialogId) {}
  virtual ~Page() = default;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  int dialogId() const { return dialogId_; }
  virtual PageLayout layout() const = 0;
  // A button of the page was pressed.
  virtual void onCommand(int controlId) { (void)controlId; }
  // The main dialog hands the program's controller over when the page's tab
  // is selected.
  virtual void SetController(CCtrlOrvaneSensor* controller) { m_pCtrlOrvaneSensor = controller; }
  CCtrlOrvaneSensor* controller() const { return m_pCtrlOrvaneSensor; }

  // The view that shows the page; it is given the page's texts at once.
  // nullptr detaches (the view keeps nothing of the page afterwards).
  void attach(ui::FormView* view);
  std::string text(int controlId) const;
  void setText(int controlId, const std::string& text);
  // Shows what was written (UpdateData(FALSE)).
  void refresh();
  // The texts the page wrote before a view was attached, for the view.
  const std::map<int, std::string>& texts() const { return texts_; }

 protected:
  CCtrlOrvaneSensor* m_pCtrlOrvaneSensor = nullptr;

 private:
  int dialogId_;
  std::map<int, std::string> texts_;
  ui::FormView* view_ = nullptr;
};

}  // namespace manager
