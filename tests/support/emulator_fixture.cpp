/*
 * Runs the emulator daemon as a child process and drives it with control verbs over its socket.
 * The constructor makes the temp folder, points the environment at it and calls start, which forks
 * and then polls until a connection succeeds. The destructor stops the daemon first, then undoes
 * the environment and the folder. All of this turns on pid_: start sets it, stop and a failed
 * start put it back to -1, and a value above 0 means there is a child still to be reaped.
 */
#include "tests/support/emulator_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "emulator/wire/wire.h"

namespace lumora::test {
namespace {

// Tells apart several fixtures in one process, which share a pid: the first two in process 4711
// get emu-test-4711-1 and emu-test-4711-2.
std::atomic<int> g_counter{0};

// True means this call has reaped the child, so its pid must not be signalled or waited for again.
// WNOHANG keeps each look short, so the limit holds even when the child hangs.
bool waitForExit(int pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

std::string EmulatorFixture::daemonProgram() { return LUMORA_EMUD_PROGRAM; }
std::string EmulatorFixture::controlProgram() { return LUMORA_EMUCTL_PROGRAM; }

EmulatorFixture::EmulatorFixture() : EmulatorFixture(Options{}) {}

EmulatorFixture::EmulatorFixture(const Options& options) : options_(options) {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/lumora-emu-test.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("EmulatorFixture: cannot make a temp folder");
  dir_ = pattern;
  socket_ = dir_ + "/emu.sock";
  state_ = dir_ + "/emu.state";
  const std::string ns = "emu-test-" + std::to_string(getpid()) + "-" + std::to_string(++g_counter);
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"LUMORA_EMU_SOCKET", socket_},
                                    {"LUMORA_EMU_STATE", state_},
                                    {"LUMORA_OBJECT_NAMESPACE", ns}}) {
    const char* old = getenv(name.c_str());
    // Copied before setenv, which may invalidate the pointer from getenv. The flag keeps "not set"
    // apart from "set to nothing", so the destructor knows whether to unset.
    saved_.push_back({name, old != nullptr, old ? old : ""});
    setenv(name.c_str(), value.c_str(), 1);
  }
  start(true);
}

EmulatorFixture::~EmulatorFixture() {
  stop();
  for (const auto& e : saved_) {
    if (e.had) setenv(e.name.c_str(), e.value.c_str(), 1);
    else unsetenv(e.name.c_str());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void EmulatorFixture::start(bool fresh) {
  std::vector<std::string> args = {daemonProgram(), "--socket", socket_, "--state", state_,
                                   "--trace", dir_ + "/trace.log", "--exit-with", std::to_string(getpid())};
  if (fresh) args.push_back("--fresh");
  // Everything the child needs is built before fork: the test process may
  // have threads, and the child may only exec.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // An inherited speed-up is dropped only when the options give their own, so the daemon never
    // sees two entries for the name. The prefix includes the "=", so longer names that begin alike
    // stay.
    if (!options_.clockSpeedup || std::string(*e).rfind("LUMORA_CLOCK_SPEEDUP=", 0) != 0) env.push_back(*e);
  }
  if (options_.clockSpeedup) env.push_back("LUMORA_CLOCK_SPEEDUP=" + std::to_string(options_.clockSpeedup));
  // These hold pointers into args and env, so neither vector may change from here until execve.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("EmulatorFixture: fork failed");
  if (pid == 0) {
    // execve returns only when it fails. _exit then ends the child without running the test
    // process's exit handlers or flushing its copied stdio buffers; the parent sees an exit at
    // start.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pid_ = pid;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = emu::wire::connectTo(socket_, nullptr);
    if (fd >= 0) {
      close(fd);
      return;
    }
    int status;
    // An early exit ends the wait at once instead of after 20 seconds. The child is reaped here,
    // so pid_ is cleared to keep stop from signalling a pid that may be reused.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("EmulatorFixture: " + daemonProgram() + " exited at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Needed before the throw: when the constructor is the caller, no destructor will run to end the
  // child.
  stop();
  throw std::runtime_error("EmulatorFixture: the daemon did not listen on " + socket_);
}

// Does nothing without a child, so it may be called by hand before the destructor does. The reply
// to the shutdown verb is ignored; what counts is the exit, and after 10 seconds SIGKILL forces
// it.
void EmulatorFixture::stop() {
  if (pid_ <= 0) return;
  emu::wire::sendControl(socket_, {"shutdown"}, 5000);
  if (!waitForExit(pid_, std::chrono::seconds(10))) {
    kill(pid_, SIGKILL);
    waitForExit(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
}

void EmulatorFixture::restart() {
  stop();
  start(false);
}

emu::wire::ControlResult EmulatorFixture::control(const std::vector<std::string>& args) const {
  return emu::wire::sendControl(socket_, args);
}

bool EmulatorFixture::waitForPlugState(int slot, bool plugged) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const emu::wire::ControlResult r = control({"status"});
    if (r.ok) {
      // With exceptions off, malformed output gives a value that is not an array, so it is polled
      // again like a failed verb. An entry without "plugged" counts as the opposite of what is
      // wanted, and a negative slot becomes a huge index beyond the array.
      const nlohmann::json devices = nlohmann::json::parse(r.output, nullptr, false);
      if (devices.is_array() && static_cast<size_t>(slot) < devices.size() &&
          devices[static_cast<size_t>(slot)].value("plugged", !plugged) == plugged)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string EmulatorFixture::ctl(const std::vector<std::string>& args) const {
  const emu::wire::ControlResult r = control(args);
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; the
  // output is returned even after a failure.
  EXPECT_TRUE(r.ok) << "emulator control '" << line << "' failed: " << r.error;
  return r.output;
}

}  // namespace lumora::test
