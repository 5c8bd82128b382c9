// A token emulator daemon for one test: started with a fresh token, stopped
// when the fixture goes out of scope.
//
//   #include "tests/support/emulator_fixture.h"
//   TEST(MyTokenTest, Works) {
//     lumora::test::EmulatorFixture emu;        // daemon up and listening
//     emu.ctl({"finger", "0", "aaa"});           // a control verb; failure = test failure
//     ... code under test reaches device 0 through hidapi ...
//   }
//
// The constructor makes a fresh temp folder holding the socket, the state
// file and a trace log, starts build/emulator/lumora-emud there, waits until
// it listens, and sets in this process's environment LUMORA_EMU_SOCKET,
// LUMORA_EMU_STATE and a LUMORA_OBJECT_NAMESPACE unique to the fixture
// (restored by the destructor), so the hidapi stand-in and named objects of
// side-by-side tests never meet. Tests link lumora_test_support; lumora_test
// already puts the stand-in first on LD_LIBRARY_PATH.
//
// Verbs (as lumora-emuctl takes them; `ctl({"help"})` lists them):
//   status | finger DEV F... | finger DEV --standing F | finger DEV --clear
//   plug DEV | unplug DEV | product DEV PID | report-size DEV 64|512
//   inject DEV HEX status CODE [COUNT] | inject DEV HEX delay MS [COUNT] | inject DEV --clear
//   trace [--clear] | factory-reset [DEV] | card DEV JSON | shutdown
// F is 0..11 or aaa..lll (the finger enrolled in that slot), unknown, fake
// or none; HEX matches the start of a command's bytes 1.. (e.g. 01050309).
#pragma once
#include <string>
#include <vector>

#include "emulator/wire/control_client.h"

namespace lumora::test {

class EmulatorFixture {
 public:
  struct Options {
    unsigned clockSpeedup = 0;  // LUMORA_CLOCK_SPEEDUP for the daemon (0: inherit)
  };

  EmulatorFixture();
  explicit EmulatorFixture(const Options& options);
  ~EmulatorFixture();
  EmulatorFixture(const EmulatorFixture&) = delete;
  EmulatorFixture& operator=(const EmulatorFixture&) = delete;

  // Runs a verb and returns its output; a failing verb is a test failure.
  std::string ctl(const std::vector<std::string>& args) const;
  // Runs a verb and hands back success, output and error.
  emu::wire::ControlResult control(const std::vector<std::string>& args) const;

  // Polls the status (at most 20 s) until device `slot` is, or is not,
  // plugged in; false when it never gets there.
  bool waitForPlugState(int slot, bool plugged) const;

  // Stops the daemon (state saved) and starts it again on the same state
  // file: the token survives, every open handle sees an unplugged device.
  void restart();
  void stop();
  bool running() const { return pid_ > 0; }
  // The daemon's process, for tests that signal it; restart() reaps it.
  int pid() const { return pid_; }

  const std::string& socketPath() const { return socket_; }
  const std::string& statePath() const { return state_; }
  const std::string& directory() const { return dir_; }
  std::string traceText() const { return ctl({"trace"}); }

  static std::string daemonProgram();   // build/emulator/lumora-emud
  static std::string controlProgram();  // build/emulator/lumora-emuctl

 private:
  void start(bool fresh);
  struct SavedEnv {
    std::string name;
    bool had;
    std::string value;
  };

  Options options_;
  std::string dir_, socket_, state_;
  int pid_ = -1;
  std::vector<SavedEnv> saved_;
};

}  // namespace lumora::test
