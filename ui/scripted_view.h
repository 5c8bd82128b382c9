// The view of tests: records every moment and message box in order, presses
// OK or Cancel at a chosen moment (optionally a number of input polls after
// it, which is one poll pass of a prompt), and answers message boxes. It
// runs the process on the fast clock while it lives.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ui/view.h"

namespace ui {

class ScriptedView final : public View {
 public:
  // A press: when the occurrence-th moment whose text is momentText (every
  // moment when empty) has been shown and afterPolls more input polls have
  // happened, the button is pressed once.
  struct Press {
    std::string momentText;
    int occurrence = 1;
    int afterPolls = 0;
    Button button = Button::Cancel;
  };

  // clockSpeedup 0 keeps the process's clock as it is.
  explicit ScriptedView(unsigned clockSpeedup = 100);
  // The view a library shows when LUMORA_UI=scripted: presses and the
  // message-box answer come from the script file (lines of
  // helper_protocol.h: "press <ok|cancel> <occurrence> <afterPolls> <moment
  // text>", "answer <code>"), and every event is appended to the record file
  // as it happens ("open", "moment <bitmap> <text>", "msgbox <type>
  // <caption> <text>", "close"). Either path may be empty.
  static std::unique_ptr<ScriptedView> fromFiles(const std::string& scriptPath, const std::string& recordPath);
  ~ScriptedView() override;

  void press(Press press);
  // Answer to every message box (plat::IDOK unless set).
  void answerMessageBoxes(int answer) { boxAnswer_ = answer; }
  // Called on the dialog's thread right after each moment is recorded.
  void onMoment(std::function<void(const Moment&, size_t index)> callback) { momentHook_ = std::move(callback); }

  bool open(const DialogLayout& layout) override;
  void showMoment(const Moment& moment) override;
  int messageBox(const plat::MessageBoxRequest& request) override;
  std::optional<Button> nextAction(uint64_t clockMs) override;
  void close() override;

  // What was shown, in order.
  const std::vector<Moment>& moments() const { return moments_; }
  const std::vector<plat::MessageBoxRequest>& messageBoxes() const { return boxes_; }
  std::vector<std::string> momentTexts() const;
  int opened() const { return opened_; }
  bool closed() const { return closed_; }
  const DialogLayout& layout() const { return layout_; }

 private:
  struct Pending {
    Press press;
    int seen = 0;                // matching moments shown so far
    std::optional<int> pollsLeft;  // armed once the moment was reached
    bool done = false;
  };

  std::vector<Pending> presses_;
  std::vector<Moment> moments_;
  std::vector<plat::MessageBoxRequest> boxes_;
  std::function<void(const Moment&, size_t)> momentHook_;
  DialogLayout layout_;
  std::string recordPath_;
  int boxAnswer_ = plat::IDOK;
  int opened_ = 0;
  bool closed_ = false;
  unsigned previousSpeedup_;

  void record(const std::vector<std::string>& fields) const;
};

}  // namespace ui
