// Run-time loading of sibling libraries (the LoadLibrary/GetProcAddress
// stand-in). Libraries keep the system's own ".dll" file names; the loader
// maps them to ".so".
#pragma once
#include <string>

namespace plat {

// "LumoraControl.dll" -> "LumoraControl.so"; other names unchanged.
std::string mapLibraryName(const std::string& name);

// Folder of the module (shared object or program) that contains `address`,
// without a trailing slash; empty when unknown.
std::string moduleDirectory(const void* address);

// Folder of the running program (from the kernel, so it is absolute
// whatever the program was started as), without a trailing slash; empty
// when unknown.
std::string programDirectory();

// Full path of `fileName` beside the module containing `address`.
std::string siblingPath(const void* address, const std::string& fileName);

// Owns one dlopen handle (RTLD_NOW | RTLD_LOCAL); closes it on destruction.
class Library {
 public:
  Library() = default;
  explicit Library(const std::string& path);
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Opens the file beside the module containing `address`.
  static Library sibling(const void* address, const std::string& fileName);

  bool loaded() const { return handle_ != nullptr; }
  explicit operator bool() const { return loaded(); }
  // The dlerror text of the failed open or the last failed lookup.
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  void* symbol(const char* name);
  template <typename Fn>
  Fn function(const char* name) { return reinterpret_cast<Fn>(symbol(name)); }

  void close();

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace plat
