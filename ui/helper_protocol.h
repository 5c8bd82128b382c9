// The lines that the window view and the dialog helper program exchange over
// their socket: one message a line, fields separated by tabs, each field with
// '%', tab, CR and LF written as %25, %09, %0D, %0A.
//
// view -> helper:  open <caption> <width> <height>
//                  picture <x> <y> <w> <h>
//                  text <x> <y> <w> <h>
//                  button <id> <label> <x> <y> <w> <h> <visible 0|1>
//                  show
//                  moment <bitmap id> <text>
//                  msgbox <type> <caption> <text>      (answered by "answer")
//                  press <button id>                   (acts as a click; for tests)
//                  close
// helper -> view:  ready | button <id> | answer <code>
#pragma once
#include <string>
#include <vector>

namespace ui::helper {

std::string encodeLine(const std::vector<std::string>& fields);
// Splits one line (without its LF) into decoded fields.
std::vector<std::string> decodeLine(const std::string& line);

// Collects bytes from a stream and hands out complete lines.
class LineReader {
 public:
  void feed(const char* data, size_t size) { buffer_.append(data, size); }
  bool next(std::string& line);

 private:
  std::string buffer_;
};

// The helper's file name; it is installed beside the libraries.
inline constexpr const char* kHelperFileName = "lumora-dialog";

}  // namespace ui::helper
