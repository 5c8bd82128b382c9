// The crypto-library loader that runs when a sensor is opened: loads the
// crypto library and resolves 72 names. Nothing in the system calls them; a
// failure only prints a line and is retried at the next sensor Open.
#pragma once
#include <string>

// 1 when the library was loaded and every name resolved, 0 otherwise.
int load_dll();
// True once load_dll has succeeded in this process image.
bool cryptoLibraryLoaded();
// Number of names the loader resolves.
int cryptoLibraryNameCount();

// The file name as the loader builds it: forward slashes turned into
// backslashes, repeated separators after the first character collapsed.
std::string NormalizeDllPath(const std::string& path);
// The library's file name for this platform; empty when its text does not
// survive a round trip through UTF-16.
std::string GetCryptoDllPath();
