// A process of its own that logs in to the emulated token through
// LumoraControl.so, logs out and then looks for the PIN in every writable
// mapping of its memory. The PIN arrives masked (each byte XOR kMask, in hex)
// and is unmasked only into the buffer handed to S_Login, wiped right after,
// so the probe itself keeps no copy and the needle it searches for is never
// spelled out.
//
//   tokenctl2_pin_probe <folder holding LumoraControl.so> <masked PIN hex>
// Exit 0: no copy; 1: copies found (one line each on stdout); 2: set-up failed.
#include <dlfcn.h>
#include <string.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint8_t kMask = 0x5A;
constexpr size_t kMaxPin = 32;
// Larger mappings are reservations (a sanitizer's shadow memory), never data.
constexpr unsigned long kLargestScanned = 1ul << 30;

// The scan reads every byte of every writable mapping, redzones included.
#define LUMORA_UNCHECKED_READS __attribute__((no_sanitize("address")))
constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename F>
bool bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  if (f == nullptr) fprintf(stderr, "missing %s\n", name);
  return f != nullptr;
}

struct Needle {
  uint8_t masked[kMaxPin] = {};
  size_t length = 0;
  // Compares in place, unmasking byte by byte.
  LUMORA_UNCHECKED_READS bool at(const volatile uint8_t* p) const {
    for (size_t i = 0; i < length; ++i)
      if (static_cast<uint8_t>(p[i] ^ masked[i]) != kMask) return false;
    return true;
  }
};

// Counts the PIN's occurrences in the rw mappings, printing each one.
LUMORA_UNCHECKED_READS int scan(const Needle& needle) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return -1;
  static char lines[1 << 20];
  const size_t size = fread(lines, 1, sizeof lines - 1, maps);
  fclose(maps);
  lines[size] = '\0';
  int found = 0;
  for (char* line = strtok(lines, "\n"); line != nullptr; line = strtok(nullptr, "\n")) {
    unsigned long from = 0, to = 0;
    char perms[8] = {};
    if (sscanf(line, "%lx-%lx %7s", &from, &to, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    if (strstr(line, "[vvar") != nullptr || strstr(line, "[vsyscall]") != nullptr) continue;
    if (to - from > kLargestScanned) continue;
    const auto* begin = reinterpret_cast<const volatile uint8_t*>(from);
    for (unsigned long i = 0; i + needle.length <= to - from; ++i) {
      if (begin[i] != static_cast<uint8_t>(needle.masked[0] ^ kMask)) continue;
      if (!needle.at(begin + i)) continue;
      printf("copy at %#lx (+%#lx) in %s\n", from + i, i, line);
      ++found;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Needle needle;
  const std::string hex = argv[2];
  if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxPin || hex.empty()) return 2;
  needle.length = hex.size() / 2;
  for (size_t i = 0; i < needle.length; ++i)
    needle.masked[i] = static_cast<uint8_t>(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));

  const std::string path = std::string(argv[1]) + "/LumoraControl.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  int32_t (*getTokenList)(char*, int32_t*) = nullptr;
  int32_t (*openSession)(int32_t) = nullptr;
  int32_t (*login)(int32_t, const uint8_t*, int32_t) = nullptr;
  int32_t (*logout)(int32_t) = nullptr;
  if (!bind(lib, "S_GetTokenList", getTokenList) || !bind(lib, "S_OpenSession", openSession) ||
      !bind(lib, "S_Login", login) || !bind(lib, "S_Logout", logout))
    return 2;
  char names[256] = {};
  int32_t namesLength = sizeof names;
  if (getTokenList(names, &namesLength) != 0 || openSession(kNoPrompt) != 0) {
    fprintf(stderr, "no token\n");
    return 2;
  }
  uint8_t pin[kMaxPin];
  for (size_t i = 0; i < needle.length; ++i) pin[i] = static_cast<uint8_t>(needle.masked[i] ^ kMask);
  const int32_t loggedIn = login(0, pin, static_cast<int32_t>(needle.length));
  explicit_bzero(pin, sizeof pin);
  const int32_t loggedOut = logout(0);
  if (loggedIn != 0 || loggedOut != 0) {
    fprintf(stderr, "login %#x, logout %#x\n", static_cast<unsigned>(loggedIn), static_cast<unsigned>(loggedOut));
    return 2;
  }
  const int found = scan(needle);
  fflush(stdout);
  return found == 0 ? 0 : found < 0 ? 2 : 1;
}
