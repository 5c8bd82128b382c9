// A stand-in for LumoraTokenAuth.so in a test copy of the output folder.
// BioAuthLogin answers $LUMORA_TEST_LOGIN_RESULT (0 when unset) and every
// call appends a line to the file $LUMORA_TEST_LOGIN_RECORD names: "login"
// (with "null" when no controller came) or "logout".
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void record(const char* line) {
  const char* path = getenv("LUMORA_TEST_LOGIN_RECORD");
  if (path == nullptr) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", line);
    fclose(f);
  }
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t BioAuthLogin(void* controller) {
  record(controller != nullptr ? "login" : "login null");
  const char* result = getenv("LUMORA_TEST_LOGIN_RESULT");
  return result != nullptr ? static_cast<int32_t>(atoi(result)) : 0;
}

#ifndef WITHOUT_LOGOUT
extern "C" __attribute__((visibility("default"))) int32_t BioAuthLogout() {
  record("logout");
  return 0;
}
#endif
