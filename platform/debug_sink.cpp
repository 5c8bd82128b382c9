#include "debug_sink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/private_file.h"

namespace plat {

namespace {
struct Sink {
  std::mutex mutex;
  DebugCapture capture;
  FILE* out = nullptr;
  bool ownsFile = false;

  Sink() {
    const char* env = getenv("LUMORA_DEBUG");
    if (env == nullptr) return;
    std::string v = env;
    if (v == "stderr" || v == "1") {
      out = stderr;
    } else if (v.rfind("file:", 0) == 0) {
      out = openPrivateAppend(v.substr(5).c_str());
      ownsFile = out != nullptr;
    }
  }
  ~Sink() {
    if (ownsFile) fclose(out);
  }
};

Sink& sink() {
  static Sink s;
  return s;
}
}  // namespace

bool debugEnabled() {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.out != nullptr || static_cast<bool>(s.capture);
}

void debugOutput(std::string_view text) {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.capture) s.capture(text);
  if (s.out != nullptr) {
    fwrite(text.data(), 1, text.size(), s.out);
    if (text.empty() || text.back() != '\n') fputc('\n', s.out);
    fflush(s.out);
  }
}

void debugPrintf(const char* format, ...) {
  if (!debugEnabled()) return;
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n >= 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    vsnprintf(buf.data(), buf.size(), format, ap);
    debugOutput(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  va_end(ap);
}

void setDebugCaptureForTest(DebugCapture capture) {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.capture = std::move(capture);
}

}  // namespace plat
