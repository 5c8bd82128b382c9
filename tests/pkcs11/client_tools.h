// Running real PKCS#11 clients (pkcs11-tool, p11tool, openssl) from a test: a shell
// command's exit status and its output with stderr folded in.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pkcs11_test {

struct ToolRun {
  int status = -1;
  std::string output;
  bool ok() const { return status == 0; }
};

inline ToolRun runCommand(const std::string& command) {
  ToolRun run;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  run.status = pclose(p);
  return run;
}

// The built module, LumoraToken.so in $LUMORA_OUT.
inline std::string modulePath() {
  const char* out = getenv("LUMORA_OUT");
  return std::string(out ? out : ".") + "/LumoraToken.so";
}

// pkcs11-tool with `args` on the built module.
inline ToolRun pkcs11Tool(const std::string& args) {
  return runCommand("pkcs11-tool --module '" + modulePath() + "' " + args);
}

// GnuTLS's p11tool with `args` on the built module alone; logged in with
// `pin` when one is given, never asking on the terminal.
inline ToolRun p11Tool(const std::string& args, const std::string& pin = "") {
  const std::string login = pin.empty() ? "" : "GNUTLS_PIN=" + pin + " ";
  return runCommand(login + "p11tool --batch --provider '" + modulePath() + "' " + (pin.empty() ? "" : "--login ") +
                    args);
}

}  // namespace pkcs11_test
