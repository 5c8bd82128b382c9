// lumora-emuctl: one control verb for a running token emulator.
//   lumora-emuctl [--socket PATH] VERB [ARGS...]     ("lumora-emuctl help" lists the verbs)
// The socket defaults to $LUMORA_EMU_SOCKET, else /tmp/lumora-emu-<uid>.sock.
// Exit status 0 on success; otherwise the reason goes to stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/wire/control_client.h"
#include "emulator/wire/wire.h"

int main(int argc, char** argv) {
  std::string socketPath;
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--socket") {
    socketPath = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    fprintf(stderr, "usage: lumora-emuctl [--socket PATH] VERB [ARGS...]  (VERB help lists them)\n");
    return 2;
  }
  if (socketPath.empty()) socketPath = emu::wire::defaultSocketPath();
  std::vector<std::string> args(argv + i, argv + argc);
  const emu::wire::ControlResult result = emu::wire::sendControl(socketPath, args);
  if (!result.ok) {
    fprintf(stderr, "lumora-emuctl: %s\n", result.error.c_str());
    return 1;
  }
  fputs(result.output.c_str(), stdout);
  return 0;
}
