// The module's object model in this process over the emulated token: a fresh
// copy of the built LumoraControl.so and LumoraTokenAuth.so bound as the
// module binds them, the module mutex and shared mapping in the fixture's
// namespace, a finger enrolled, and the prompt scripted (LUMORA_UI=scripted).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/controller/ctrl_orvane_sensor.h"
#include "module/module_state.h"
#include "module/shared_memory.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"
#include "token/slot_controller.h"
#include "ui/helper_protocol.h"

namespace pkcs11_test {

// Debug lines of the whole test process go to one file of its own.
inline const std::string& debugFile() {
  static const std::string path = [] {
    std::string p = "/tmp/lumora_p11core_" + std::to_string(getpid()) + ".debug";
    setenv("LUMORA_DEBUG", ("file:" + p).c_str(), 1);
    return p;
  }();
  return path;
}
inline std::string debugText() {
  std::ifstream in(debugFile());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CoreOverEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    debugFile();
    emu = std::make_unique<lumora::test::EmulatorFixture>();
    script = emu->directory() + "/prompt.script";
    shown = emu->directory() + "/prompt.record";
    setenv("LUMORA_UI", "scripted", 1);
    setenv("LUMORA_UI_SCRIPT", script.c_str(), 1);
    setenv("LUMORA_UI_RECORD", shown.c_str(), 1);
    setenv("LUMORA_CLOCK_SPEEDUP", "5", 1);  // read by each copy of the libraries as it loads
    {
      CCtrlOrvaneSensor controller;
      ASSERT_TRUE(controller.isOpened());
      ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(controller, *emu, "aaa"));
    }
    // A copy of its own: a library loaded again at the same path would keep
    // the previous test's state.
    const std::filesystem::path out = getenv("LUMORA_OUT");
    const std::filesystem::path lib = std::filesystem::path(emu->directory()) / "lib";
    std::filesystem::create_directories(lib);
    for (const char* name : {"LumoraControl.so", "LumoraTokenAuth.so"}) std::filesystem::copy_file(out / name, lib / name);
    qeln::module::ModuleState& st = qeln::module::moduleState();
    std::string problem;
    ASSERT_TRUE(st.control.load((lib / "LumoraControl.so").string(), &problem)) << problem;
    st.mutex = std::make_unique<qeln::module::MutexWin32>();
    st.sharedView = qeln::module::initSharedMemory();
    ASSERT_TRUE(st.sharedView);
    st.attached = true;
  }

  void TearDown() override {
    slots.reset();  // each token's S_Finalize, before the library goes
    qeln::module::ModuleState& st = qeln::module::moduleState();
    st.attached = false;
    st.control.unload();
    st.sharedView.reset();
    st.mutex.reset();
    for (const char* name : {"LUMORA_UI", "LUMORA_UI_SCRIPT", "LUMORA_UI_RECORD", "LUMORA_CLOCK_SPEEDUP"}) unsetenv(name);
    emu.reset();
  }

  // The slots as C_Initialize makes them.
  qeln::token::Token& token() {
    if (!slots) {
      slots = std::make_unique<qeln::token::SlotController>();
      slots->load();
    }
    EXPECT_EQ(slots->slots().size(), 1u);
    return *slots->slots().front()->token();
  }

  void presentFinger(const std::string& finger) { emu->ctl({"finger", "0", finger}); }
  // The presses the prompt makes next (none: it waits for a finger).
  void scriptPresses(const std::vector<std::vector<std::string>>& presses) {
    std::ofstream s(script, std::ios::trunc);
    for (const auto& p : presses) s << ui::helper::encodeLine(p);
  }
  // How often the prompt showed the moment `text`.
  int momentsShown(const std::string& text) const {
    int n = 0;
    std::ifstream in(shown);
    for (std::string line; std::getline(in, line);) {
      const auto f = ui::helper::decodeLine(line);
      n += f.size() > 2 && f[0] == "moment" && f[2] == text ? 1 : 0;
    }
    return n;
  }
  const uint8_t* shared() const {
    return static_cast<const uint8_t*>(qeln::module::moduleState().sharedView->data());
  }
  static const std::string& resetPin() { return plat::settings().resetPin; }

  std::unique_ptr<lumora::test::EmulatorFixture> emu;
  std::unique_ptr<qeln::token::SlotController> slots;
  std::string script, shown;
};

// The CK_RV a call of the object model throws, CKR_OK when none.
template <typename Call>
CK_RV rvOf(Call&& call) {
  try {
    call();
  } catch (CK_RV rv) {
    return rv;
  }
  return CKR_OK;
}

inline const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace pkcs11_test
