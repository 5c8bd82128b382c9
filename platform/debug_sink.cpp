#include "debug_sink.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/private_file.h"

namespace plat {

namespace {

// The sink lives in static storage that is never destroyed, so that writers
// running while the library unloads (its own unload function, static
// destructors, threads of the host) always find a valid lock. The file is
// closed once, by closeSink below; from then on every line is dropped and
// the file is never opened again.
struct Sink {
  std::mutex mutex;
  bool started = false;  // LUMORA_DEBUG looked at
  bool closed = false;
  FILE* out = nullptr;
  bool ownsFile = false;
  DebugCapture* capture = nullptr;
};
static_assert(std::is_trivially_destructible_v<Sink>, "the sink must outlive every writer");

constinit Sink gSink;

// Under the sink's mutex.
void startIfNeeded(Sink& s) {
  if (s.started) return;
  s.started = true;
  const char* env = getenv("LUMORA_DEBUG");
  if (env == nullptr) return;
  std::string v = env;
  if (v == "stderr" || v == "1") {
    s.out = stderr;
  } else if (v.rfind("file:", 0) == 0) {
    s.out = openPrivateAppend(v.substr(5).c_str());
    s.ownsFile = s.out != nullptr;
  }
}

// The lowest priority a program may use runs last: after the module's own
// unload function and after the C++ static destructors of this library, both
// when the library is unloaded and when the process exits.
__attribute__((destructor(101))) void closeSink() {
  DebugCapture* capture = nullptr;
  {
    std::lock_guard<std::mutex> lock(gSink.mutex);
    if (gSink.ownsFile) fclose(gSink.out);
    gSink.out = nullptr;
    gSink.ownsFile = false;
    gSink.closed = true;
    gSink.started = true;
    capture = gSink.capture;
    gSink.capture = nullptr;
  }
  delete capture;
}

}  // namespace

bool debugEnabled() {
  std::lock_guard<std::mutex> lock(gSink.mutex);
  startIfNeeded(gSink);
  return gSink.out != nullptr || gSink.capture != nullptr;
}

void debugOutput(std::string_view text) {
  std::lock_guard<std::mutex> lock(gSink.mutex);
  startIfNeeded(gSink);
  if (gSink.capture != nullptr) (*gSink.capture)(text);
  if (gSink.out != nullptr) {
    fwrite(text.data(), 1, text.size(), gSink.out);
    if (text.empty() || text.back() != '\n') fputc('\n', gSink.out);
    fflush(gSink.out);
  }
}

void debugVPrintf(const char* format, va_list args) {
  if (!debugEnabled()) return;
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n >= 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    vsnprintf(buf.data(), buf.size(), format, args);
    debugOutput(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
}

void debugPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  debugVPrintf(format, ap);
  va_end(ap);
}

void setDebugCaptureForTest(DebugCapture capture) {
  DebugCapture* fresh = capture ? new DebugCapture(std::move(capture)) : nullptr;
  DebugCapture* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(gSink.mutex);
    if (gSink.closed) {
      old = fresh;
    } else {
      old = gSink.capture;
      gSink.capture = fresh;
    }
  }
  delete old;
}

}  // namespace plat
