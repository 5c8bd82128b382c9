// A stand-in for the token control library: exports the names the PKCS#11
// module binds and answers from environment variables, so tests can shape
// the token list and the token information without a device.
//   FAKE_TOKEN_LIST   names separated by ','
//   FAKE_TOKEN_LIST_LATER  the list from the second call on (a token plugged
//                     in between); its whole length is reported even when
//                     the caller's buffer holds less
//   FAKE_PIN_TRIES    PIN tries reported by S_GetTokenInfo (default 5)
//   FAKE_CALL_LOG     file that records each call, one name a line
//   FAKE_NO_DEVICE    set: the list answers "no device" (0xFC2)
//   FAKE_NOT_READY    set: the readiness check reports this text (0xF00)
//   FAKE_CLOSE_RESULT S_CloseSession's result, in hex (default 0)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void record(const char* name, int32_t token) {
  const char* path = getenv("FAKE_CALL_LOG");
  if (path == nullptr) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s %d\n", name, token);
    fclose(f);
  }
}

std::string tokenList(const char* variable) {
  const char* env = getenv(variable);
  std::string list = env ? env : "";
  std::string out;
  for (char c : list) out += (c == ',') ? '\0' : c;
  if (!list.empty()) out += '\0';
  return out;
}
}  // namespace

EXPORT int32_t S_LibraryReady(char* message, int32_t capacity) {
  const char* problem = getenv("FAKE_NOT_READY");
  if (capacity > 0) snprintf(message, static_cast<size_t>(capacity), "%s", problem ? problem : "");
  return problem ? 0xF00 : 0;
}

EXPORT int32_t S_GetTokenList(char* names, int32_t* length) {
  record("S_GetTokenList", 0);
  if (getenv("FAKE_NO_DEVICE") != nullptr) return 0xFC2;
  static int calls = 0;
  const bool later = ++calls > 1 && getenv("FAKE_TOKEN_LIST_LATER") != nullptr;
  std::string list = tokenList(later ? "FAKE_TOKEN_LIST_LATER" : "FAKE_TOKEN_LIST");
  if (names == nullptr) {
    *length = static_cast<int32_t>(list.size());
    return 0;
  }
  size_t n = std::min(list.size(), static_cast<size_t>(*length));
  memcpy(names, list.data(), n);
  *length = static_cast<int32_t>(later ? list.size() : n);
  return 0;
}

EXPORT int32_t S_OpenSession(int32_t token) {
  record("S_OpenSession", token);
  return 0;
}
EXPORT int32_t S_CloseSession(int32_t token) {
  record("S_CloseSession", token);
  const char* result = getenv("FAKE_CLOSE_RESULT");
  return result != nullptr ? static_cast<int32_t>(strtol(result, nullptr, 16)) : 0;
}
EXPORT int32_t S_Finalize(int32_t token) {
  record("S_Finalize", token);
  return 0;
}

EXPORT int32_t S_GetTokenInfo(int32_t token, uint8_t* info, int32_t* length, int32_t* freeSpace,
                              int32_t* pinTries) {
  record("S_GetTokenInfo", token);
  memset(info, 0, 94);
  const char* label = "Lumora Token";
  memcpy(info, label, strlen(label));
  memcpy(info + 32, "ORVANEID", 8);
  memcpy(info + 64, "Lumora Paxel", 12);
  const uint8_t serial[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  memcpy(info + 80, serial, 8);
  info[88] = 16;
  info[89] = 6;
  info[90] = 4;
  info[91] = 1;
  *length = 94;
  *freeSpace = 12000;
  const char* tries = getenv("FAKE_PIN_TRIES");
  *pinTries = tries ? atoi(tries) : 5;
  return 0;
}

// A token without certificates, so that a session's object rebuild finds
// nothing.
EXPORT int32_t S_GetCertificateList(int32_t token, int32_t* count, int32_t*, int32_t*) {
  record("S_GetCertificateList", token);
  *count = 0;
  return 0;
}

#define UNUSED_EXPORT(name) \
  EXPORT int32_t name() { return 0xF00; }
UNUSED_EXPORT(S_GetCertificate)
UNUSED_EXPORT(S_GetCertificateR)
UNUSED_EXPORT(S_GetKeyLength)
UNUSED_EXPORT(S_GenerateSignature)
UNUSED_EXPORT(S_GenerateKeyPair)
UNUSED_EXPORT(S_PushCertificate)
UNUSED_EXPORT(S_DeleteCertificate)
UNUSED_EXPORT(S_PutCertificateR)
#ifndef FAKE_WITHOUT_STORE_PRIVATE_KEY
UNUSED_EXPORT(S_StorePrivateKey)
#endif
UNUSED_EXPORT(S_StorePrivateKeyCRT)
UNUSED_EXPORT(S_StorePublicKey)
UNUSED_EXPORT(S_Decrypt)
UNUSED_EXPORT(S_Login)
UNUSED_EXPORT(S_Logout)
UNUSED_EXPORT(S_UpdatePIN)
UNUSED_EXPORT(S_DeleteKeyContext)
