// Entry-point walks through the module's function list in a child process:
// each step is recorded as a "name rv" line (rv in hex), and the test
// compares the whole record.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "device/controller/ctrl_orvane_sensor.h"
#include "module_harness.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"
#include "ui/helper_protocol.h"

// "name rv" lines (rv in hex) and the states the sessions are in.
class Steps {
 public:
  explicit Steps(CK_FUNCTION_LIST* f) : f_(f) {}
  void add(const std::string& name, CK_RV rv) { out_ << name << ' ' << std::hex << rv << std::dec << '\n'; }
  // The session's state, or its look-up's CK_RV.
  void state(const std::string& name, CK_SESSION_HANDLE h) {
    CK_SESSION_INFO info{};
    info.ulDeviceError = 99;
    const CK_RV rv = f_->C_GetSessionInfo(h, &info);
    if (rv != CKR_OK) return add(name + " info", rv);
    out_ << name << " state " << info.state << " flags " << info.flags << " slot " << info.slotID << " error "
         << info.ulDeviceError << '\n';
  }
  CK_SESSION_HANDLE open(const std::string& name, CK_SLOT_ID slot, CK_FLAGS flags) {
    CK_SESSION_HANDLE h = 0;
    const CK_RV rv = f_->C_OpenSession(slot, flags, nullptr, nullptr, &h);
    out_ << name << ' ' << std::hex << rv << std::dec << " handle " << h << '\n';
    return h;
  }
  std::string text() const { return out_.str(); }

 private:
  CK_FUNCTION_LIST* f_;
  std::ostringstream out_;
};

// Every handle a search with `templ` finds, `step` at a time; "none" when it
// finds nothing.
inline std::string findAll(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> templ,
                           CK_ULONG step) {
  std::string found;
  CK_RV rv = f->C_FindObjectsInit(h, templ.empty() ? nullptr : templ.data(), templ.size());
  if (rv != CKR_OK) return "init " + std::to_string(rv);
  CK_OBJECT_HANDLE out[8];
  CK_ULONG n = 0;
  while ((rv = f->C_FindObjects(h, out, step, &n)) == CKR_OK && n > 0)
    for (CK_ULONG i = 0; i < n; ++i) found += (found.empty() ? "" : " ") + std::to_string(out[i]);
  if (rv != CKR_OK) found += "rv " + std::to_string(rv);
  f->C_FindObjectsFinal(h);
  return found.empty() ? "none" : found;
}

// The lines `body` records in a child process with the module loaded.
inline std::string runSteps(ModuleHarness& harness, const std::map<std::string, std::string>& env,
                     const std::function<void(CK_FUNCTION_LIST*, Steps&)>& body) {
  ModuleRun run = harness.run(env, [&](CK_FUNCTION_LIST* f) -> std::string {
    if (f == nullptr) return "no function list";
    Steps s(f);
    body(f, s);
    return s.text();
  });
  EXPECT_EQ(run.getFunctionList, CKR_OK) << run.output;
  return run.output;
}

// The module over the built control and fingerprint login libraries and the
// emulated token, a finger enrolled and the prompt scripted.
class EntryOverEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      CCtrlOrvaneSensor controller;
      ASSERT_TRUE(controller.isOpened());
      ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(controller, emu, "aaa"));
    }
    script = emu.directory() + "/prompt.script";
    env = {{"LUMORA_UI", "scripted"},
           {"LUMORA_UI_SCRIPT", script},
           {"LUMORA_UI_RECORD", emu.directory() + "/prompt.record"},
           {"LUMORA_CLOCK_SPEEDUP", "5"}};
    const char* out = getenv("LUMORA_OUT");
    ASSERT_NE(out, nullptr);
    harness = std::make_unique<ModuleHarness>(out);
  }
  // The presses the prompt makes next (none: it waits for a finger).
  void scriptPresses(const std::vector<std::vector<std::string>>& presses) const {
    std::ofstream s(script, std::ios::trunc);
    for (const auto& p : presses) s << ui::helper::encodeLine(p);
  }

  lumora::test::EmulatorFixture emu;
  std::string script;
  std::map<std::string, std::string> env;
  std::unique_ptr<ModuleHarness> harness;
};
