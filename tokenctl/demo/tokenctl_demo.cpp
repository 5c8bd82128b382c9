// lumora-tokenctl-demo: drives LumoraControl.so from $LUMORA_OUT through its
// S_ exports, one step per run, so that each run is its own process.
//   lumora-tokenctl-demo store CERT.der SLOTFILE
//       list, open with the fingerprint step, generate a key pair, push the
//       certificate with its R value (the slot commits); the slot used is
//       written to SLOTFILE
//   lumora-tokenctl-demo read SLOT             list, open without the prompt, read back
//   lumora-tokenctl-demo delete SLOT           delete the slot
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace {

// Bit 31 asks for no prompt and leaves the low bits for the token number, so this value alone
// means token 0. It goes through the unsigned literal because 0x80000000 lies above the largest
// int32_t.
constexpr int32_t kNoPrompt = static_cast<int32_t>(0x80000000u);

// Looks exports up by name at each use. The function type given to fn is cast onto the symbol
// unchecked, so it has to match the export's real signature; a name that is not exported yields
// null.
struct Control {
  void* handle = nullptr;
  template <typename Fn>
  Fn fn(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }
};

// A recognisable stand-alone pattern, A0 A1 up to B3, so the value read back in a later run can be
// compared by eye with the one stored.
std::vector<uint8_t> demoR() {
  std::vector<uint8_t> r(20);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0xA0 + i);
  return r;
}

std::string hex(const uint8_t* data, size_t length) {
  std::string out;
  // Two hex digits and the terminating NUL that snprintf writes.
  char two[3];
  for (size_t i = 0; i < length; ++i) {
    snprintf(two, sizeof two, "%02x", data[i]);
    out += two;
  }
  return out;
}

// Returns 1, the exit status for a failed step, so that callers can report and leave in one
// statement.
int fail(const char* what, int32_t result) {
  printf("   %s failed: 0x%X\n", what, static_cast<unsigned>(result));
  return 1;
}

// Lists the tokens and connects token 0; with `prompt` the fingerprint step
// runs first (falling back to no prompt when it does not verify).
int connect(const Control& c, bool prompt) {
  auto list = c.fn<int32_t (*)(char*, int32_t*)>("S_GetTokenList");
  auto open = c.fn<int32_t (*)(int32_t)>("S_OpenSession");
  std::vector<char> names(256);
  // Capacity on entry; afterwards it bounds the walk over the names.
  int32_t length = 256;
  int32_t result = list(names.data(), &length);
  if (result != 0) return fail("S_GetTokenList", result);
  // The names lie one after another, each ended by a NUL, and the +1 steps over that NUL. With
  // "AB" and "CDE" in 7 bytes, at takes the values 0 and 3 and the loop ends at 7.
  for (int32_t at = 0; at < length; at += static_cast<int32_t>(std::string(&names[at]).size()) + 1) {
    printf("   token: \"%s\"\n", &names[at]);
  }
  if (prompt) {
    result = open(0);
    printf("   S_OpenSession(0) with the fingerprint step: %d%s\n", result,
           result == 0 ? " (verified)" : "");
    // Any other result falls through to the open without the prompt, so a failed fingerprint does
    // not end the step.
    if (result == 0) return 0;
  }
  result = open(kNoPrompt);
  printf("   S_OpenSession(0 | bit 31), no prompt: %d\n", result);
  return result == 0 ? 0 : 1;
}

int store(const Control& c, const std::string& certPath, const std::string& slotFile) {
  std::ifstream in(certPath, std::ios::binary);
  std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also gives an empty vector, so this one test covers a missing and
  // an empty file. It comes before the token is touched; the 0 is only a filler for the printed
  // code.
  if (der.empty()) return fail("reading the certificate", 0);
  if (connect(c, true) != 0) return 1;
  auto info = c.fn<int32_t (*)(int32_t, uint8_t*, int32_t*, int32_t*, int32_t*)>("S_GetTokenInfo");
  uint8_t tokenInfo[94];
  int32_t infoLength = 94, freeSpace = 0, tries = 0;
  // Informational only: when the call fails the line is left out and the step goes on.
  if (info(0, tokenInfo, &infoLength, &freeSpace, &tries) == 0) {
    printf("   S_GetTokenInfo: free space %d bytes, PIN tries left %d\n", freeSpace, tries);
  }
  const std::vector<uint8_t> r = demoR();
  auto generate = c.fn<int32_t (*)(int32_t, int32_t, uint8_t*, int32_t*)>("S_GenerateKeyPair");
  auto push = c.fn<int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t*)>(
      "S_PushCertificate");
  std::vector<uint8_t> publicKey(262);
  int32_t generated = -1, slot = -1;
  // The generated slot number is handed to the push below, so the certificate joins the key pair
  // just made and not some other slot.
  int32_t result = generate(0, 0x11, publicKey.data(), &generated);
  if (result != 0) return fail("S_GenerateKeyPair", result);
  printf("   S_GenerateKeyPair: a 1024-bit key pair in slot %d\n", generated);
  result = push(0, generated, der.data(), static_cast<int32_t>(der.size()), 2, r.data(), &slot);
  if (result != 0) return fail("S_PushCertificate", result);
  printf("   S_PushCertificate: certificate (%zu bytes) and R value %s committed in slot %d\n", der.size(),
         hex(r.data(), r.size()).c_str(), slot);
  // Written only after the push has succeeded, so the file names a slot that holds both key and
  // certificate; later runs take their SLOT argument from it.
  std::ofstream(slotFile) << slot << "\n";
  return 0;
}

// Reads R twice, before and after the PIN login, to show that the login is what opens it. The
// certificate itself is read without a PIN.
int read(const Control& c, int slot) {
  if (connect(c, false) != 0) return 1;
  auto list = c.fn<int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*)>("S_GetCertificateList");
  auto get = c.fn<int32_t (*)(int32_t, int32_t, uint8_t*)>("S_GetCertificate");
  auto getR = c.fn<int32_t (*)(int32_t, int32_t, uint8_t*)>("S_GetCertificateR");
  // Seven entries match the seven key slots of the storage layout; the call is given no capacity,
  // so the arrays must hold a full list.
  int32_t count = 0, index[7], length[7];
  int32_t result = list(0, &count, index, length);
  if (result != 0) return fail("S_GetCertificateList", result);
  printf("   S_GetCertificateList: %d certificate(s)", count);
  for (int i = 0; i < count; ++i) printf("%s slot %d (%d bytes)", i ? "," : ":", index[i], length[i]);
  printf("\n");
  std::vector<uint8_t> der(2080);
  result = get(0, slot, der.data());
  if (result != 0) return fail("S_GetCertificate", result);
  // S_GetCertificate reports no length here, so only the first 8 bytes are shown.
  printf("   S_GetCertificate(slot %d): starts %s\n", slot, hex(der.data(), 8).c_str());
  uint8_t r[20];
  // A refusal is the expected outcome, so the result is printed and not treated as a failure.
  result = getR(0, slot, r);
  printf("   S_GetCertificateR before a PIN login: 0x%X (0xF07: not authorised)\n", static_cast<unsigned>(result));
  auto login = c.fn<int32_t (*)(int32_t, const uint8_t*, int32_t)>("S_Login");
  // A library without this export ends the step early, and that counts as success.
  if (login == nullptr) return 0;
  const std::string& pin = plat::settings().resetPin;  // a fresh token's PIN
  result = login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size()));
  printf("   S_Login with the token's PIN: %d\n", result);
  if (result != 0) return 1;
  result = getR(0, slot, r);
  if (result != 0) return fail("S_GetCertificateR", result);
  printf("   S_GetCertificateR after the PIN login: %s\n", hex(r, sizeof r).c_str());
  return 0;
}

int remove(const Control& c, int slot) {
  if (connect(c, false) != 0) return 1;
  auto del = c.fn<int32_t (*)(int32_t, int32_t)>("S_DeleteCertificate");
  int32_t result = del(0, slot);
  if (result != 0) return fail("S_DeleteCertificate", result);
  auto list = c.fn<int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*)>("S_GetCertificateList");
  // The result of the list call is not tested; the -1 shows up in the output if no count was
  // written.
  int32_t count = -1, index[7], length[7];
  list(0, &count, index, length);
  printf("   S_DeleteCertificate(slot %d): 0; certificates left: %d\n", slot, count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s store CERT.der SLOTFILE | read SLOT | delete SLOT\n", argv[0]);
    return 2;
  }
  const char* out = getenv("LUMORA_OUT");
  // Without LUMORA_OUT the library is looked for in the current directory.
  const std::string path = std::string(out != nullptr ? out : ".") + "/LumoraControl.so";
  // RTLD_NOW resolves every function at load time, so a missing one is reported here and not in
  // the middle of a step. RTLD_LOCAL keeps the symbols out of the global scope, hence the lookups
  // through the handle.
  Control c{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
  if (c.handle == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  // Asked before any other export, since those answer only 0xF00 while the library is not ready;
  // this call also gives the reason as text.
  char problem[256] = {};
  if (c.fn<int32_t (*)(char*, int32_t)>("S_LibraryReady")(problem, sizeof problem) != 0) {
    fprintf(stderr, "LumoraControl.so is not ready: %s\n", problem);
    return 1;
  }
  const std::string step = argv[1];
  // For store argv[2] is a path, not a number. atoi turns text that is not a number into 0, which
  // names slot 0.
  const int slot = step == "store" ? -1 : atoi(argv[2]);
  // Stays 2, the usage status, for an unknown step or for store without SLOTFILE; S_Finalize still
  // runs then.
  int status = 2;
  if (step == "store" && argc > 3) status = store(c, argv[2], argv[3]);
  if (step == "read") status = read(c, slot);
  if (step == "delete") status = remove(c, slot);
  c.fn<int32_t (*)(int32_t)>("S_Finalize")(0);
  return status;
}
