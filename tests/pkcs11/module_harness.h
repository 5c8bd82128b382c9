// Loads a private copy of the built PKCS#11 module in a child process, beside
// a chosen stand-in control library, so every case starts from a fresh
// process with its own environment.
#pragma once
#include <functional>
#include <map>
#include <string>

#include <p11-kit/pkcs11.h>

struct ModuleRun {
  CK_RV getFunctionList = CKR_GENERAL_ERROR;
  std::string output;  // what the case body returned
  std::string home;    // the child's $HOME, kept for log inspection
};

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
                const std::function<std::string(CK_FUNCTION_LIST*)>& body);

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};
