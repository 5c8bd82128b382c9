/*
 * Packs fields into one text line and unpacks them again, so that tabs and line ends inside a
 * field cannot be taken for separators; LineReader cuts the incoming bytes into such lines before
 * they are decoded.
 */
#include "ui/helper_protocol.h"

namespace ui::helper {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string encodeLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    for (char c : fields[i]) {
      switch (c) {
        // The escape sign is escaped as well, or a text that really contains "%09" would come back
        // as a tab.
        case '%': line += "%25"; break;
        case '\t': line += "%09"; break;
        case '\r': line += "%0D"; break;
        case '\n': line += "%0A"; break;
        default: line += c;
      }
    }
  }
  line += '\n';
  return line;
}

std::vector<std::string> decodeLine(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '%' && i + 2 < line.size() && hexValue(line[i + 1]) >= 0 && hexValue(line[i + 2]) >= 0) {
      fields.back() += static_cast<char>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2]));
      i += 2;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool LineReader::next(std::string& line) {
  size_t end = buffer_.find('\n');
  // An unfinished line stays in the buffer until a later feed brings its LF.
  if (end == std::string::npos) return false;
  line = buffer_.substr(0, end);
  buffer_.erase(0, end + 1);
  return true;
}

}  // namespace ui::helper
