// A process of its own that logs in to the emulated token through
// LumoraControl.so, logs out and then looks for the PIN in every writable
// mapping of its memory. The PIN arrives masked (each byte XOR kMask, in hex)
// and is unmasked only into the buffer handed to S_Login, wiped right after,
// so the probe itself keeps no copy and the needle it searches for is never
// spelled out. Given a key slot, a cipher text and the masked plain text, it
// also decrypts between login and logout and looks for the plain text.
//
//   tokenctl2_pin_probe <folder holding LumoraControl.so> <masked PIN hex>
//                       [<slot> <cipher text hex> <masked plain text hex>]
// Exit 0: no copy; 1: copies found (one line each on stdout); 2: set-up failed.
#include <dlfcn.h>
#include <string.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t kMask = 0x5A;
constexpr size_t kMaxSecret = 256;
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

// Hex into bytes; false on a malformed or oversized text.
bool fromHex(const char* text, uint8_t* out, size_t capacity, size_t* length) {
  const size_t n = strlen(text);
  if (n == 0 || n % 2 != 0 || n / 2 > capacity) return false;
  for (size_t i = 0; i < n / 2; ++i) {
    const int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *length = n / 2;
  return true;
}

template <typename F>
bool bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  if (f == nullptr) fprintf(stderr, "missing %s\n", name);
  return f != nullptr;
}

struct Needle {
  uint8_t masked[kMaxSecret] = {};
  size_t length = 0;
  // Compares in place, unmasking byte by byte.
  LUMORA_UNCHECKED_READS bool at(const volatile uint8_t* p) const {
    for (size_t i = 0; i < length; ++i)
      if (static_cast<uint8_t>(p[i] ^ masked[i]) != kMask) return false;
    return true;
  }
};

// Counts the needle's occurrences in the rw mappings, printing each one.
LUMORA_UNCHECKED_READS int scan(const Needle& needle, const char* what) {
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
      printf("%s copy at %#lx (+%#lx) in %s\n", what, from + i, i, line);
      ++found;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) return 2;
  Needle pinNeedle, plainNeedle;
  if (!fromHex(argv[2], pinNeedle.masked, kMaxSecret, &pinNeedle.length)) return 2;
  const bool decrypts = argc == 6;
  uint8_t cipher[kMaxSecret] = {};
  size_t cipherLength = 0;
  if (decrypts && (!fromHex(argv[4], cipher, kMaxSecret, &cipherLength) ||
                   !fromHex(argv[5], plainNeedle.masked, kMaxSecret, &plainNeedle.length)))
    return 2;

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
  int32_t (*decrypt)(int32_t, int32_t, const uint8_t*, int32_t, int32_t, uint8_t*, int32_t*) = nullptr;
  if (!bind(lib, "S_GetTokenList", getTokenList) || !bind(lib, "S_OpenSession", openSession) ||
      !bind(lib, "S_Login", login) || !bind(lib, "S_Logout", logout) || !bind(lib, "S_Decrypt", decrypt))
    return 2;
  char names[256] = {};
  int32_t namesLength = sizeof names;
  if (getTokenList(names, &namesLength) != 0 || openSession(kNoPrompt) != 0) {
    fprintf(stderr, "no token\n");
    return 2;
  }
  uint8_t pin[kMaxSecret];
  for (size_t i = 0; i < pinNeedle.length; ++i) pin[i] = static_cast<uint8_t>(pinNeedle.masked[i] ^ kMask);
  const int32_t loggedIn = login(0, pin, static_cast<int32_t>(pinNeedle.length));
  explicit_bzero(pin, sizeof pin);
  bool decrypted = true;
  if (decrypts && loggedIn == 0) {
    uint8_t plain[kMaxSecret];
    int32_t plainLength = sizeof plain;
    const int32_t result = decrypt(0, atoi(argv[3]), cipher, static_cast<int32_t>(cipherLength), 1, plain, &plainLength);
    decrypted = result == 0 && static_cast<size_t>(plainLength) == plainNeedle.length && plainNeedle.at(plain);
    explicit_bzero(plain, sizeof plain);
    if (!decrypted) fprintf(stderr, "decryption %#x gave another plain text\n", static_cast<unsigned>(result));
  }
  const int32_t loggedOut = logout(0);
  if (loggedIn != 0 || loggedOut != 0 || !decrypted) {
    fprintf(stderr, "login %#x, logout %#x\n", static_cast<unsigned>(loggedIn), static_cast<unsigned>(loggedOut));
    return 2;
  }
  const int pins = scan(pinNeedle, "PIN");
  const int plains = decrypts ? scan(plainNeedle, "plain text") : 0;
  fflush(stdout);
  if (pins < 0 || plains < 0) return 2;
  return pins + plains == 0 ? 0 : 1;
}
