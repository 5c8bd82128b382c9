// lumora-emud: the token emulator daemon.
//   lumora-emud [--socket PATH] [--state PATH] [--fresh] [--daemon] [--trace FILE] [--exit-with PID]
// The socket defaults to $LUMORA_EMU_SOCKET, else /tmp/lumora-emu-<uid>.sock;
// the state file to $LUMORA_EMU_STATE, else the socket path with ".state".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "emulator/core/emulator.h"
#include "emulator/daemon/server.h"
#include "emulator/wire/wire.h"

namespace {

int usage() {
  fprintf(stderr, "usage: lumora-emud [--socket PATH] [--state PATH] [--fresh] [--daemon] [--trace FILE] [--exit-with PID]\n");
  return 2;
}

// "/tmp/a.sock" gives "/tmp/a.state"; a path without that ending just gets ".state" added. A
// variable that is set but empty counts as not set.
std::string defaultStatePath(const std::string& socket) {
  const char* env = getenv("LUMORA_EMU_STATE");
  if (env && *env) return env;
  const std::string suffix = ".sock";
  if (socket.size() > suffix.size() && socket.compare(socket.size() - suffix.size(), suffix.size(), suffix) == 0)
    return socket.substr(0, socket.size() - suffix.size()) + ".state";
  return socket + ".state";
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath, statePath, tracePath;
  bool fresh = false, background = false;
  int exitWith = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without its value fails this test and ends in usage().
    if ((a == "--socket" || a == "--state" || a == "--trace") && i + 1 < argc) {
      (a == "--socket" ? socketPath : a == "--state" ? statePath : tracePath) = argv[++i];
    } else if (a == "--exit-with" && i + 1 < argc) {
      exitWith = atoi(argv[++i]);
    } else if (a == "--fresh") {
      fresh = true;
    } else if (a == "--daemon") {
      background = true;
    } else {
      return usage();
    }
  }
  if (socketPath.empty()) socketPath = emu::wire::defaultSocketPath();
  // Needs the final socket path, so it must follow the line above.
  if (statePath.empty()) statePath = defaultStatePath(socketPath);

  emu::Emulator emulator;
  if (!tracePath.empty()) emulator.trace().setFile(tracePath);
  if (!fresh) {
    std::ifstream in(statePath);
    // A state file that cannot be opened is no error: the emulator keeps its factory state.
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      std::string error;
      // With exceptions off, broken JSON yields a discarded value, which load() refuses as not an
      // object. The daemon then exits before saveState() could overwrite the file.
      const nlohmann::json state = nlohmann::json::parse(text.str(), nullptr, false);
      if (!emulator.load(state, &error)) {
        fprintf(stderr, "lumora-emud: %s: %s (start with --fresh to begin anew)\n", statePath.c_str(), error.c_str());
        return 1;
      }
    }
  }
  emu::Server server(emulator, socketPath, statePath);
  if (exitWith > 0) server.exitWith(exitWith);
  std::string error;
  // listen() goes first because it fails when another emulator answers on the socket, and then the
  // state file is left untouched.
  if (!server.listen(&error) || !server.saveState(&error)) {
    fprintf(stderr, "lumora-emud: %s\n", error.c_str());
    return 1;
  }
  if (background) {
    // The socket already listens, so the caller can connect as soon as we return.
    fflush(stdout);
    // Forks before run() starts the saver, since a thread begun earlier would not exist in the
    // child.
    const pid_t pid = fork();
    if (pid < 0) {
      perror("lumora-emud: fork");
      return 1;
    }
    // _exit runs no destructors; returning from main would run ~Server, which unlinks the socket
    // path the child is serving.
    if (pid > 0) _exit(0);
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // If the standard descriptors were closed at start, null may itself be 0, 1 or 2 and must
      // stay open.
      if (null > 2) close(null);
    }
  }
  return server.run();
}
