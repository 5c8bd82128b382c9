// The user profile folder and the paths the system builds below it.
#pragma once
#include <string>
#include <sys/types.h>

namespace plat {

// $HOME, else the password database's home folder.
std::string homeDirectory();

// A Windows-style relative path ("\AppData\LocalLow\Corvik\log") below the
// profile folder, with back-slashes turned into slashes.
std::string profilePath(const std::string& windowsRelative);

// Joins two path pieces with exactly one slash.
std::string joinPath(const std::string& a, const std::string& b);

// Creates the folder and its parents (mode for the new ones). True when the
// folder exists afterwards.
bool makeDirectories(const std::string& path, mode_t mode = 0700);

// The caller's private folder for named kernel-object stand-ins
// ($XDG_RUNTIME_DIR or /dev/shm, then "lumora-<uid>"), created mode 0700.
std::string runtimeDirectory();

// A name such as "Local\Corvik30_mutex" as a file name in that folder.
std::string objectPath(const std::string& name, const char* kind);

}  // namespace plat
