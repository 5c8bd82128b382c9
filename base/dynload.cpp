/*
 * Loads modules, looks up symbols and closes modules over dlopen, keeping two pieces of state. The
 * error text belongs to the calling thread: a failing call fills it and QVDl_Error hands it out.
 * The module list is shared by the threads under g_listLock: QVDl_Open adds to it, a lookup
 * through the main program's handle walks it, and a successful QVDl_Close removes from it.
 */
#include "base/dynload.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dynload.h"

namespace {

constexpr size_t kMaxPath = 259;

// Plain thread-local storage: a thread-local object with a destructor would
// keep the library mapped after dlclose for as long as the thread lives.
constexpr size_t kErrorTextSize = 1024;
thread_local char t_errorText[kErrorTextSize];
thread_local bool t_errorPending = false;

std::mutex g_listLock;
// The list is allocated once and never deleted, so no destructor runs on it at exit. Callers hold
// g_listLock.
std::vector<void*>& loadedModules() {
  static auto* list = new std::vector<void*>;
  return *list;
}

void setError(const std::string& name) {
  const char* reason = dlerror();
  std::snprintf(t_errorText, sizeof t_errorText, "\"%s\": %s", name.c_str(), reason != nullptr ? reason : "unknown error");
  t_errorPending = true;
}

void clearError() {
  t_errorText[0] = '\0';
  t_errorPending = false;
}

// Opened once and kept, so that QVDl_Sym and QVDl_Close can recognise the handle by comparison.
void* mainProgram() {
  static void* self = dlopen(nullptr, RTLD_NOW);
  return self;
}

}  // namespace

extern "C" {

void* QVDl_Open(const char* path, int flags) {
  clearError();
  if (path == nullptr) return mainProgram();
  // At most 259 bytes of the path go on to the loader, while a failure quotes the path as it was
  // given.
  std::string name(path, std::min(kMaxPath, std::char_traits<char>::length(path)));
  std::replace(name.begin(), name.end(), '\\', '/');
  name = plat::mapLibraryName(name);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    setError(path);
    return nullptr;
  }
  if (flags & QV_DL_GLOBAL) {
    std::lock_guard<std::mutex> hold(g_listLock);
    auto& list = loadedModules();
    if (std::find(list.begin(), list.end(), handle) == list.end()) list.push_back(handle);
  }
  return handle;
}

void* QVDl_Sym(void* handle, const char* name) {
  if (name == nullptr) return nullptr;
  // Discards an older dlerror message, so that setError reports this lookup's reason, or "unknown
  // error" for a null handle.
  dlerror();
  void* symbol = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (symbol == nullptr && handle == mainProgram()) {
    std::lock_guard<std::mutex> hold(g_listLock);
    for (void* module : loadedModules()) {
      symbol = dlsym(module, name);
      if (symbol != nullptr) break;
    }
  }
  if (symbol == nullptr) setError(name);
  return symbol;
}

int QVDl_Close(void* handle) {
  if (handle != nullptr && handle != mainProgram() && dlclose(handle) == 0) {
    std::lock_guard<std::mutex> hold(g_listLock);
    auto& list = loadedModules();
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    return 0;
  }
  char text[32];
  std::snprintf(text, sizeof text, "0x%p", handle);
  setError(text);
  return 1;
}

char* QVDl_Error(void) {
  if (!t_errorPending) return nullptr;
  t_errorPending = false;
  return t_errorText;
}

}  // extern "C"
