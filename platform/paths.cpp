/*
 * Builds the paths for per-user files below the home folder or a runtime folder, and creates
 * folders where needed. profilePath hangs a relative path below homeDirectory, while objectPath
 * puts a cleaned-up file name into runtimeDirectory, which creates and checks its folder on each
 * call. Nothing is cached, so a changed environment variable takes effect at the next call.
 */
#include "paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {

std::string homeDirectory() {
  const char* home = getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && pw.pw_dir)
    return pw.pw_dir;
  return "/tmp";
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  bool aSlash = a.back() == '/';
  bool bSlash = b.front() == '/';
  if (aSlash && bSlash) return a + b.substr(1);
  if (aSlash || bSlash) return a + b;
  return a + "/" + b;
}

std::string profilePath(const std::string& windowsRelative) {
  std::string rel = windowsRelative;
  for (char& c : rel)
    if (c == '\\') c = '/';
  return joinPath(homeDirectory(), rel);
}

bool makeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" yields "/a", then "/a/b".
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    if (!partial.empty() && partial != "/") {
      // EEXIST also comes back for a plain file, which is why the stat at the end has the last
      // word.
      if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    pos = next;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string runtimeDirectory() {
  std::string base;
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0' && access(xdg, W_OK) == 0)
    base = xdg;
  else if (access("/dev/shm", W_OK) == 0)
    base = "/dev/shm";
  else
    base = "/tmp";
  std::string dir = joinPath(base, "lumora-" + std::to_string(getuid()));
  // An override keeps tests that run side by side apart.
  const char* ns = getenv("LUMORA_OBJECT_NAMESPACE");
  if (ns != nullptr && *ns != '\0') dir += std::string("-") + ns;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "/tmp";
  struct stat st {};
  // lstat does not follow a symbolic link, so a link under this name fails the folder test.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return "/tmp";
  if ((st.st_mode & 0077) != 0) chmod(dir.c_str(), 0700);
  return dir;
}

std::string objectPath(const std::string& name, const char* kind) {
  std::string file = std::string(kind) + ".";
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // A separator turns into an underscore, so the name cannot lead out of the folder: kind "m"
    // and name "Local\x" give "m.Local_x".
    file += (isalnum(u) || c == '_' || c == '-' || c == '.') ? c : '_';
  }
  return joinPath(runtimeDirectory(), file);
}

}  // namespace plat
