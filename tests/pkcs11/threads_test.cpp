// Threads of one host beside each other in the module: while one thread is
// held in the fingerprint prompt of its first session, or in a signature
// whose reply the token holds back, another thread's calls that need
// neither the token nor the module mutex answer at once; and threads in
// sessions of their own work at once.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card_slots.h"
#include "entry_steps.h"
#include "fplogin/prompt_texts.h"
#include "platform/settings.h"
#include "tests/support/wait_until.h"

namespace {

constexpr CK_FLAGS kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The calls that answer from the module alone, each with its result; a call
// made after the other thread was let go shows as such.
void callsBeside(CK_FUNCTION_LIST* f, Steps& s, const std::atomic<bool>& otherDone, CK_SESSION_HANDLE own) {
  auto add = [&](const std::string& name, CK_RV rv) {
    s.add(name + (otherDone ? " (after the other thread)" : ""), rv);
  };
  CK_INFO info;
  add("C_GetInfo", f->C_GetInfo(&info));
  CK_SLOT_ID slots[4];
  CK_ULONG count = 4;
  add("C_GetSlotList", f->C_GetSlotList(CK_TRUE, slots, &count));
  CK_SLOT_INFO slotInfo;
  add("C_GetSlotInfo", f->C_GetSlotInfo(1, &slotInfo));
  CK_MECHANISM_TYPE mechanisms[4];
  count = 4;
  add("C_GetMechanismList", f->C_GetMechanismList(1, mechanisms, &count));
  CK_MECHANISM_INFO mechanismInfo;
  add("C_GetMechanismInfo", f->C_GetMechanismInfo(1, CKM_RSA_PKCS, &mechanismInfo));
  if (own == 0) return;
  CK_SESSION_INFO sessionInfo;
  add("C_GetSessionInfo", f->C_GetSessionInfo(own, &sessionInfo));
  add("C_FindObjectsInit", f->C_FindObjectsInit(own, nullptr, 0));
  add("C_FindObjectsFinal", f->C_FindObjectsFinal(own));
}

class ModuleThreads : public EntryOverEmulator {
 protected:
  void SetUp() override {
    EntryOverEmulator::SetUp();
    // The prompt's own time-outs on the real clock: far beyond the calls
    // made beside it.
    env["LUMORA_CLOCK_SPEEDUP"] = "1";
  }
  std::string promptRecord() const { return readText(env.at("LUMORA_UI_RECORD")); }
  // Key index 0 holds the signing fixture; a finger lies on the sensor for
  // every first session.
  void loadSigningToken() const {
    pkcs11_test::loadCardSlot(emu, OBJECT_CERTS, 0, "sign", true);
    emu.ctl({"finger", "0", "--standing", "aaa"});
  }
  // C_Initialize, then a read/write session logged in with the PIN.
  static CK_SESSION_HANDLE initializeAndLogIn(CK_FUNCTION_LIST* f, Steps& s) {
    const std::string pin = plat::settings().resetPin;
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    s.add("C_Initialize", f->C_Initialize(nullptr));
    const CK_SESSION_HANDLE h = s.open("open", 1, kRW);
    s.add("login", f->C_Login(h, CKU_USER, p, pin.size()));
    return h;
  }
};

TEST_F(ModuleThreads, SlotAndInfoCallsAnswerWhileAnotherThreadIsInThePrompt) {
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    s.add("C_Initialize", f->C_Initialize(nullptr));
    std::atomic<bool> opened{false};
    CK_RV openRv = CKR_GENERAL_ERROR;
    CK_SESSION_HANDLE h = 0;
    std::thread prompt([&] {
      openRv = f->C_OpenSession(1, kRW, nullptr, nullptr, &h);
      opened = true;
    });
    // No finger is on the sensor: the first session waits in the prompt.
    const bool shown = lumora::test::waitUntil(
        [&] { return promptRecord().find(fplogin::text::kPutFinger) != std::string::npos || opened; });
    s.add(shown && !opened ? "the other thread is in the prompt" : "no prompt", CKR_OK);
    callsBeside(f, s, opened, 0);
    emu.ctl({"finger", "0", "aaa"});
    prompt.join();
    s.add("the other thread's C_OpenSession", openRv);
    s.add("C_CloseSession", f->C_CloseSession(h));
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "the other thread is in the prompt 0\n"
            "C_GetInfo 0\n"
            "C_GetSlotList 0\n"
            "C_GetSlotInfo 0\n"
            "C_GetMechanismList 0\n"
            "C_GetMechanismInfo 0\n"
            "the other thread's C_OpenSession 0\n"
            "C_CloseSession 0\n"
            "C_Finalize 0\n");
}

TEST_F(ModuleThreads, SessionCallsAnswerWhileAnotherThreadSigns) {
  loadSigningToken();
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    const CK_SESSION_HANDLE signing = initializeAndLogIn(f, s);
    const CK_SESSION_HANDLE beside = s.open("open another", 1, kRW);
    CK_MECHANISM rsa = {CKM_RSA_PKCS, nullptr, 0};
    s.add("C_SignInit", f->C_SignInit(signing, &rsa, 3));
    // The token holds the key operation's reply back long enough for the
    // calls beside it.
    emu.ctl({"card", "0", R"({"cmd":"inject","cla":"90","ins":"2E","delayMs":10000,"count":1})"});
    emu.ctl({"trace", "--clear"});
    std::atomic<bool> signed_{false};
    CK_RV signRv = CKR_GENERAL_ERROR;
    std::thread signer([&] {
      CK_BYTE data[20] = {1, 2, 3}, signature[128];
      CK_ULONG length = sizeof signature;
      signRv = f->C_Sign(signing, data, sizeof data, signature, &length);
      signed_ = true;
    });
    const bool held = lumora::test::waitUntil(
        [&] { return emu.traceText().find("apdu reply held back") != std::string::npos || signed_; });
    s.add(held && !signed_ ? "the other thread is in the signature" : "no signature held", CKR_OK);
    callsBeside(f, s, signed_, beside);
    signer.join();
    s.add("the other thread's C_Sign", signRv);
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "login 0\n"
            "open another 0 handle 2\n"
            "C_SignInit 0\n"
            "the other thread is in the signature 0\n"
            "C_GetInfo 0\n"
            "C_GetSlotList 0\n"
            "C_GetSlotInfo 0\n"
            "C_GetMechanismList 0\n"
            "C_GetMechanismInfo 0\n"
            "C_GetSessionInfo 0\n"
            "C_FindObjectsInit 0\n"
            "C_FindObjectsFinal 0\n"
            "the other thread's C_Sign 0\n"
            "C_Finalize 0\n");
}

// Several threads, each in sessions of its own on the one token, open,
// search, read, sign and close at once; every call succeeds (and, under
// ThreadSanitizer, none races another).
TEST_F(ModuleThreads, ThreadsWorkInSessionsOfTheirOwnAtOnce) {
  loadSigningToken();
  const std::string output = runSteps(*harness, env, [&](CK_FUNCTION_LIST* f, Steps& s) {
    initializeAndLogIn(f, s);
    constexpr int kThreads = 4, kRounds = 2;
    std::atomic<int> failures{0};
    std::string firstFailure;
    std::mutex failureLock;
    auto expectOk = [&](const char* what, CK_RV rv) {
      if (rv == CKR_OK) return;
      std::lock_guard<std::mutex> hold(failureLock);
      if (failures++ == 0) firstFailure = std::string(what) + " " + std::to_string(rv);
    };
    auto work = [&] {
      for (int round = 0; round < kRounds; ++round) {
        CK_SESSION_HANDLE h = 0;
        expectOk("C_OpenSession", f->C_OpenSession(1, kRW, nullptr, nullptr, &h));
        CK_SESSION_INFO info;
        expectOk("C_GetSessionInfo", f->C_GetSessionInfo(h, &info));
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        expectOk("C_FindObjectsInit", f->C_FindObjectsInit(h, nullptr, 0));
        expectOk("C_FindObjects", f->C_FindObjects(h, found, 8, &count));
        expectOk("C_FindObjectsFinal", f->C_FindObjectsFinal(h));
        CK_BYTE value[4096];
        CK_ATTRIBUTE read = {CKA_VALUE, value, sizeof value};
        expectOk("C_GetAttributeValue", f->C_GetAttributeValue(h, 1, &read, 1));
        CK_MECHANISM rsa = {CKM_SHA256_RSA_PKCS, nullptr, 0};
        CK_BYTE data[32] = {7}, signature[256];
        CK_ULONG length = sizeof signature;
        expectOk("C_SignInit", f->C_SignInit(h, &rsa, 3));
        expectOk("C_Sign", f->C_Sign(h, data, sizeof data, signature, &length));
        expectOk("C_CloseSession", f->C_CloseSession(h));
      }
    };
    // Beside them, one thread asks about every session handle and the slot
    // for as long as they work: each answer is a session's or "no such
    // session".
    std::atomic<int> working{kThreads};
    std::atomic<long> questions{0};
    auto ask = [&] {
      while (working > 0) {
        for (CK_SESSION_HANDLE h = 1; h <= kThreads + 1; ++h) {
          CK_SESSION_INFO info;
          const CK_RV rv = f->C_GetSessionInfo(h, &info);
          if (rv != CKR_SESSION_HANDLE_INVALID) expectOk("C_GetSessionInfo beside", rv);
        }
        CK_SLOT_INFO slotInfo;
        expectOk("C_GetSlotInfo beside", f->C_GetSlotInfo(1, &slotInfo));
        ++questions;
      }
    };
    std::vector<std::thread> threads;
    std::thread asker(ask);
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&] {
      work();
      --working;
    });
    for (std::thread& t : threads) t.join();
    asker.join();
    s.add("failures " + std::to_string(failures.load()) + (firstFailure.empty() ? "" : ", first " + firstFailure),
          CKR_OK);
    s.add(questions > 0 ? "asked beside them" : "never asked", CKR_OK);
    s.add("C_Finalize", f->C_Finalize(nullptr));
  });
  EXPECT_EQ(output,
            "C_Initialize 0\n"
            "open 0 handle 1\n"
            "login 0\n"
            "failures 0 0\n"
            "asked beside them 0\n"
            "C_Finalize 0\n");
}

}  // namespace
