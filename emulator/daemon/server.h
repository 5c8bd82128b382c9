// The daemon's socket loop: one connection per hidapi handle or control
// request, every frame handed to the emulator core, replies routed back to
// the connection whose handle they belong to, the state file rewritten after
// every change once the replies are sent (emulator/daemon/state_saver.h).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "emulator/core/emulator.h"
#include "emulator/daemon/state_saver.h"
#include "emulator/wire/wire.h"

namespace emu {

class Server {
 public:
  Server(Emulator& emulator, std::string socketPath, std::string statePath);
  ~Server();
  // Binds and listens; a stale socket file is replaced, a live daemon is not.
  bool listen(std::string* error);
  // Serves until a shutdown request or SIGTERM/SIGINT. Returns the exit
  // status. Every way out leaves the last change on disk.
  int run();
  // Writes the state now; returns once it is on disk.
  bool saveState(std::string* error);
  // Stop (state saved) once process `pid` is gone: a test that dies
  // without its clean-up must not leave its daemon behind.
  void exitWith(int pid) { watchedPid_ = pid; }

 private:
  struct Client {
    int fd = -1;
    wire::Decoder decoder;
    std::vector<uint8_t> out;
    size_t outPos = 0;
    HandleId handle = 0;
    bool closeAfterFlush = false;
  };
  void accept();
  bool readFrom(Client& c);
  void handleFrame(Client& c, const wire::Frame& frame);
  void handleRequest(Client& c, const std::string& text);
  void queue(Client& c, std::vector<uint8_t> bytes);
  bool flush(Client& c);
  void drop(int fd);
  int pollTimeoutMs() const;

  Emulator& emulator_;
  std::string socketPath_;
  int listenFd_ = -1;
  std::map<int, Client> clients_;
  std::map<HandleId, int> handleFds_;
  bool stopping_ = false;
  StateSaver saver_;
  int watchedPid_ = 0;
};

}  // namespace emu
