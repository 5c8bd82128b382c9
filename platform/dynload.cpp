/*
 * Finds the folder of a loaded module or of the program and opens shared libraries by path, under
 * their mapped names. A sibling load goes from an address inside a module to that module's folder,
 * then to the joined path and dlopen. Failure throws nothing: the Library stays without a handle
 * and keeps the reason in its error text.
 */
#include "dynload.h"

#include <dlfcn.h>
#include <unistd.h>

#include "paths.h"

namespace plat {

std::string mapLibraryName(const std::string& name) {
  static const std::string dll = ".dll";
  if (name.size() >= dll.size()) {
    std::string tail = name.substr(name.size() - dll.size());
    // Only this copy is lowered, so the suffix matches in any case while the stem keeps its own:
    // "Abc.DLL" becomes "Abc.so".
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (tail == dll) return name.substr(0, name.size() - dll.size()) + ".so";
  }
  return name;
}

std::string moduleDirectory(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  // The main program is reported by its bare name; ask the kernel.
  if (path.find('/') == std::string::npos) return programDirectory();
  size_t slash = path.rfind('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string programDirectory() {
  char buf[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string siblingPath(const void* address, const std::string& fileName) {
  std::string dir = moduleDirectory(address);
  if (dir.empty()) return {};
  return joinPath(dir, mapLibraryName(fileName));
}

Library::Library(const std::string& path) : path_(mapLibraryName(path)) {
  // Clears any older error, so the text read after a failure belongs to this dlopen.
  dlerror();
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* e = dlerror();
    error_ = e ? e : "dlopen failed";
  }
}

Library Library::sibling(const void* address, const std::string& fileName) {
  std::string path = siblingPath(address, fileName);
  // With no folder the load stops here rather than passing dlopen an empty path; the result still
  // carries the mapped name for messages.
  if (path.empty()) {
    Library none;
    none.path_ = mapLibraryName(fileName);
    none.error_ = "cannot tell the folder of the loading module";
    return none;
  }
  return Library(path);
}

Library::~Library() { close(); }

Library::Library(Library&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
  // The source gives up its handle, or its destructor would dlclose the library under the new
  // owner.
  other.handle_ = nullptr;
}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

void* Library::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* p = dlsym(handle_, name);
  // A symbol whose address really is null also counts as not found. A later successful lookup
  // leaves the old error text in place.
  if (p == nullptr) {
    const char* e = dlerror();
    error_ = e ? e : std::string("symbol not found: ") + name;
  }
  return p;
}

void Library::close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace plat
