// The PKCS#11 module in a client that keeps it loaded while the token's
// device is unplugged and plugged in again: over the built control library,
// the built fingerprint login library and the emulated token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "module_harness.h"
#include "tests/support/emulator_fixture.h"

namespace {

// "name rv" lines, rv in hex, for the parent to compare.
class Steps {
 public:
  void add(const char* name, CK_RV rv) { out_ << name << ' ' << std::hex << rv << std::dec << '\n'; }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

CK_RV tokenInfo(CK_FUNCTION_LIST* f, CK_SLOT_ID slot) {
  CK_TOKEN_INFO info{};
  return f->C_GetTokenInfo(slot, &info);
}

// The first slot after a fresh C_Initialize, or 0.
CK_SLOT_ID firstSlot(CK_FUNCTION_LIST* f, Steps& steps) {
  CK_SLOT_ID slots[4] = {};
  CK_ULONG count = 4;
  steps.add("C_GetSlotList", f->C_GetSlotList(CK_FALSE, slots, &count));
  return count == 1 ? slots[0] : 0;
}

bool replug(const lumora::test::EmulatorFixture& emu, bool plugged) {
  return emu.control({plugged ? "plug" : "unplug", "0"}).ok && emu.waitForPlugState(0, plugged);
}

TEST(Pkcs11Replug, TokenInformationComesBackWithAndWithoutReinitialisation) {
  lumora::test::EmulatorFixture emu;
  const char* out = getenv("LUMORA_OUT");
  ASSERT_NE(out, nullptr);
  ModuleHarness harness(out);
  ModuleRun run = harness.run({}, [&emu](CK_FUNCTION_LIST* f) -> std::string {
    if (f == nullptr) return "no function list";
    Steps steps;
    steps.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SLOT_ID slot = firstSlot(f, steps);
    steps.add("C_GetTokenInfo", tokenInfo(f, slot));

    // A call while the device is away, then the device back: the next call
    // opens it again.
    if (!replug(emu, false)) return "unplug failed";
    steps.add("unplugged C_GetTokenInfo", tokenInfo(f, slot));
    steps.add("unplugged C_GetTokenInfo", tokenInfo(f, slot));
    if (!replug(emu, true)) return "plug failed";
    steps.add("plugged C_GetTokenInfo", tokenInfo(f, slot));

    // No call while it is away: the first call finds the dead handle.
    if (!replug(emu, false) || !replug(emu, true)) return "replug failed";
    steps.add("replugged C_GetTokenInfo", tokenInfo(f, slot));
    steps.add("replugged C_GetTokenInfo", tokenInfo(f, slot));

    // The documented re-initialisation.
    if (!replug(emu, false) || !replug(emu, true)) return "replug failed";
    steps.add("C_Finalize", f->C_Finalize(nullptr));
    steps.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SLOT_ID again = firstSlot(f, steps);
    steps.add("C_GetTokenInfo", tokenInfo(f, again));
    steps.add("C_Finalize", f->C_Finalize(nullptr));
    return steps.text();
  });
  ASSERT_EQ(run.getFunctionList, CKR_OK);
  EXPECT_EQ(run.output,
            "C_Initialize 0\n"
            "C_GetSlotList 0\n"
            "C_GetTokenInfo 0\n"
            "unplugged C_GetTokenInfo 32\n"  // CKR_DEVICE_REMOVED: the exchange failed
            "unplugged C_GetTokenInfo e0\n"  // CKR_TOKEN_NOT_PRESENT: no device to open
            "plugged C_GetTokenInfo 0\n"
            "replugged C_GetTokenInfo 32\n"
            "replugged C_GetTokenInfo 0\n"
            "C_Finalize 0\n"
            "C_Initialize 0\n"
            "C_GetSlotList 0\n"
            "C_GetTokenInfo 0\n"
            "C_Finalize 0\n");
}

}  // namespace
