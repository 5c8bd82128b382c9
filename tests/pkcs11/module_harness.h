// Loads a private copy of the built PKCS#11 module in a child process, beside
// a chosen stand-in control library, so every case starts from a fresh
// process with its own environment.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

struct ModuleRun {
  CK_RV getFunctionList = CKR_GENERAL_ERROR;
  std::string output;  // what the case body returned
  std::string home;    // the child's $HOME, kept for log inspection
  int status = -1;     // the child's wait status
  // ChildEnd::Unload: the child's heap bytes in use after each dlclose.
  std::vector<size_t> heapAfterUnload;
};

// How the child ends after the body: at once (no unload step runs), through
// exit() with the module still loaded, or by unloading it with dlclose and
// then exit(), so that the sanitizer build's leak check sees whatever the
// unload left allocated. For the last, loading and the body run on a thread
// that ends before the dlclose: the C library keeps a library mapped while a
// live thread holds thread-local objects of it with destructors (the RSA
// key cache the power-up self-tests fill). `cycles` loads, bodies and
// dlcloses run one after the other; the outputs of the bodies are joined by
// newlines, and a cycle after which the module stays mapped adds a line
// saying so.
enum class ChildEnd { Abrupt, Exit, Unload };

class ModuleHarness {
 public:
  // controlDir: folder holding the LumoraControl.so to put beside the module
  // (with its LumoraTokenAuth.so, when the folder has one), or empty for none.
  explicit ModuleHarness(const std::string& controlDir);
  ~ModuleHarness();

  // Runs `body` in a child with the module loaded and `env` set; the body
  // gets the function list (null when C_GetFunctionList failed) and returns
  // text for the parent to check.
  ModuleRun run(const std::map<std::string, std::string>& env,
                const std::function<std::string(CK_FUNCTION_LIST*)>& body, ChildEnd end = ChildEnd::Abrupt,
                int cycles = 1);

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};
