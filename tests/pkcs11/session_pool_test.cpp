// Session handles, the session states on login and logout, and the first
// session of a slot opening its token with the fingerprint step: the pool
// and the slots over the emulated token, and the handler's state rules
// on their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_over_emulator.h"
#include "fplogin/prompt_texts.h"
#include "session/session_handler.h"
#include "session/session_pool.h"

namespace {

using pkcs11_test::bytes;
using pkcs11_test::rvOf;
using qeln::session::Session;
using qeln::session::SessionHandler;
using qeln::session::SessionPool;

// Both sets carry CKF_SERIAL_SESSION, which PKCS#11 requires of every open, so they differ in
// CKF_RW_SESSION alone.
constexpr CK_FLAGS kRO = CKF_SERIAL_SESSION, kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// Makes a session outside any pool. The handle is given by hand because the handler tests have no
// pool to number their sessions, and SessionHandler looks sessions up by it.
std::unique_ptr<Session> session(CK_FLAGS flags, CK_SESSION_HANDLE handle) {
  auto s = std::make_unique<Session>(1, flags);
  s->setHandle(handle);
  return s;
}

// The states a new session takes beside those already open.
TEST(SessionHandlerStates, NewSessionsTakeTheirStateFromTheOpenOnes) {
  // One row: the states already in the handler, the flags of the newcomer, and what adding it
  // gives. Where rv is an error, state is a filler 0 that is not compared.
  struct Case {
    const char* name;
    std::vector<CK_STATE> open;
    CK_FLAGS flags;
    CK_RV rv;
    CK_STATE state;
  } cases[] = {
      {"none open, read-only", {}, kRO, CKR_OK, CKS_RO_PUBLIC_SESSION},
      {"none open, read/write", {}, kRW, CKR_OK, CKS_RW_PUBLIC_SESSION},
      {"user logged in, read-only", {CKS_RO_USER_FUNCTIONS}, kRO, CKR_OK, CKS_RO_USER_FUNCTIONS},
      {"user logged in, read/write", {CKS_RO_USER_FUNCTIONS}, kRW, CKR_OK, CKS_RW_USER_FUNCTIONS},
      {"SO alone, read-only", {CKS_RW_SO_FUNCTIONS}, kRO, CKR_SESSION_READ_WRITE_SO_EXISTS, 0},
      {"SO alone, read/write", {CKS_RW_SO_FUNCTIONS}, kRW, CKR_OK, CKS_RW_PUBLIC_SESSION},
      {"SO and a user session, read/write", {CKS_RW_SO_FUNCTIONS, CKS_RW_USER_FUNCTIONS}, kRW, CKR_OK,
       CKS_RW_USER_FUNCTIONS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHandler h;
    CK_SESSION_HANDLE next = 1;
    for (CK_STATE st : c.open) {
      // The open sessions are all built read/write and then have their state forced, so a row can
      // hold CKS_RO_USER_FUNCTIONS without a login having taken place.
      auto s = session(kRW, next++);
      s->setState(st);
      h.addSession(std::move(s));
    }
    // After the loop next is one past the last open handle, so with two open sessions the newcomer
    // is 3. A refused newcomer must not stay in the handler, hence the lookup; it is an ASSERT
    // because the line after it dereferences the result.
    EXPECT_EQ(rvOf([&] { h.addSession(session(c.flags, next)); }), c.rv);
    ASSERT_EQ(h.find(next) != nullptr, c.rv == CKR_OK);
    if (c.rv == CKR_OK) EXPECT_EQ(h.find(next)->state(), c.state);
  }
}

// The three arrays run in parallel: index i is the session with handle i + 1. Login moves the
// public states to the user ones and leaves an SO session as it is; logout brings all three back
// to public, the SO one to read/write public.
TEST(SessionHandlerStates, LoginAndLogoutMoveEverySession) {
  SessionHandler h;
  const CK_STATE before[] = {CKS_RO_PUBLIC_SESSION, CKS_RW_PUBLIC_SESSION, CKS_RW_SO_FUNCTIONS};
  const CK_STATE afterLogin[] = {CKS_RO_USER_FUNCTIONS, CKS_RW_USER_FUNCTIONS, CKS_RW_SO_FUNCTIONS};
  const CK_STATE afterLogout[] = {CKS_RO_PUBLIC_SESSION, CKS_RW_PUBLIC_SESSION, CKS_RW_PUBLIC_SESSION};
  for (int i = 0; i < 3; ++i) {
    auto s = session(i == 0 ? kRO : kRW, static_cast<CK_SESSION_HANDLE>(i + 1));
    s->setState(before[i]);
    h.addSession(std::move(s));
  }
  h.login();
  EXPECT_TRUE(h.loggedIn());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.sessions()[i]->state(), afterLogin[i]) << i;
  h.logout();
  EXPECT_FALSE(h.loggedIn());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.sessions()[i]->state(), afterLogout[i]) << i;
  // Only handles 1 to 3 were added, so 9 is unknown to the handler and is reported as a closed
  // session.
  EXPECT_EQ(rvOf([&] { h.removeSession(9); }), CKR_SESSION_CLOSED);
  EXPECT_EQ(rvOf([&] { h.removeSession(2); }), CKR_OK);
  EXPECT_EQ(h.find(2), nullptr);
}

// Runs the pool over the slots of the emulated token. The tests open through the pool, log in
// through the slot, and close through both.
class SessionPoolOverEmulator : public pkcs11_test::CoreOverEmulator {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // lines below would go on to use slots that may not be there.
    ASSERT_NO_FATAL_FAILURE(CoreOverEmulator::SetUp());
    token();  // the slots, as C_Initialize makes them
    slot = slots->slots().front().get();
    pool = std::make_unique<SessionPool>(slots.get());
  }
  // Turns the exception of a refused open into its CK_RV. The handle is written only after
  // openSession has returned, so on failure the caller's variable keeps its earlier value.
  CK_RV open(CK_FLAGS flags, CK_SESSION_HANDLE* handle = nullptr) {
    return rvOf([&] {
      CK_SESSION_HANDLE h = pool->openSession(slot, flags);
      if (handle != nullptr) *handle = h;
    });
  }
  // Closing takes two calls: the slot drops the session, then the pool gets the number back.
  // Without the second the number could not be handed out again.
  void close(CK_SESSION_HANDLE handle) {
    slot->closeSession(handle);
    pool->releaseHandle(handle);
  }
  CK_STATE stateOf(CK_SESSION_HANDLE handle) { return pool->getSession(handle)->state(); }

  qeln::token::Slot* slot = nullptr;
  std::unique_ptr<SessionPool> pool;
};

TEST_F(SessionPoolOverEmulator, FirstSessionOpensTheTokenAndHandlesAreReusedLowestFirst) {
  presentFinger("aaa");
  CK_SESSION_HANDLE a = 0, b = 0, c = 0;
  ASSERT_EQ(open(kRW, &a), CKR_OK);
  EXPECT_EQ(momentsShown(fplogin::text::kSuccess), 1);
  ASSERT_EQ(open(kRO, &b), CKR_OK);
  EXPECT_EQ(momentsShown(fplogin::text::kSuccess), 1);  // no second fingerprint step
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(stateOf(a), CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(stateOf(b), CKS_RO_PUBLIC_SESSION);
  // Handle 2 is still open here, so the slot keeps its token. The next open takes the freed 1 and
  // not 3.
  close(a);
  ASSERT_EQ(open(kRO, &c), CKR_OK);
  EXPECT_EQ(c, 1u);
  // With 1 and 2 in use, 0 lies below the range, 3 is inside it but free, 31 is just past the last
  // possible handle, and the all-ones value is far outside any table.
  for (CK_SESSION_HANDLE bad : {CK_SESSION_HANDLE{0}, CK_SESSION_HANDLE{3}, CK_SESSION_HANDLE{31}, ~CK_SESSION_HANDLE{0}}) {
    EXPECT_EQ(rvOf([&] { pool->getSession(bad); }), CKR_SESSION_HANDLE_INVALID) << bad;
  }
}

TEST_F(SessionPoolOverEmulator, TheThirtyFirstSessionIsRefused) {
  presentFinger("aaa");
  for (int i = 1; i <= qeln::session::kMaxSessions; ++i) {
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(open(kRO, &h), CKR_OK) << i;
    EXPECT_EQ(h, static_cast<CK_SESSION_HANDLE>(i));
  }
  EXPECT_EQ(open(kRO), CKR_SESSION_COUNT);
  // The refused open must not leave a session behind in the handler either.
  EXPECT_EQ(slot->sessionHandler()->sessions().size(), 30u);
}

// A cancelled fingerprint leaves no handle taken and the slot without a
// handler, so the next open asks for the finger again.
TEST_F(SessionPoolOverEmulator, AFailedFingerprintStepUsesUpNothing) {
  scriptPresses({{"press", "cancel", "1", "3", fplogin::text::kPutFinger}});
  EXPECT_EQ(open(kRW), 0x89000001u);
  EXPECT_EQ(slot->sessionHandler(), nullptr);
  EXPECT_EQ(rvOf([&] { pool->getSession(1); }), CKR_SESSION_HANDLE_INVALID);

  scriptPresses({});
  presentFinger("aaa");
  CK_SESSION_HANDLE h = 0;
  ASSERT_EQ(open(kRW, &h), CKR_OK);
  EXPECT_EQ(h, 1u);
  // The cancelled attempt showed no success text, so the count is 1 although this is the second
  // open.
  EXPECT_EQ(momentsShown(fplogin::text::kSuccess), 1);
}

TEST_F(SessionPoolOverEmulator, LoginMovesTheSessionsAndTheLastCloseLogsOut) {
  presentFinger("aaa");
  CK_SESSION_HANDLE ro = 0, rw = 0, late = 0;
  ASSERT_EQ(open(kRO, &ro), CKR_OK);
  ASSERT_EQ(open(kRW, &rw), CKR_OK);
  const std::string& pin = resetPin();
  // The read-only session ro is what stands in the way: an SO login is refused while one is open.
  EXPECT_EQ(rvOf([&] { slot->login(CKU_SO, bytes(pin), pin.size()); }), CKR_SESSION_READ_ONLY_EXISTS);
  ASSERT_EQ(rvOf([&] { slot->login(CKU_USER, bytes(pin), pin.size()); }), CKR_OK);
  EXPECT_TRUE(slot->token()->loggedIn());
  // A repeated login is an error and not a silent success; the states checked next are those of
  // the first login.
  EXPECT_EQ(rvOf([&] { slot->login(CKU_USER, bytes(pin), pin.size()); }), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(stateOf(ro), CKS_RO_USER_FUNCTIONS);
  EXPECT_EQ(stateOf(rw), CKS_RW_USER_FUNCTIONS);
  ASSERT_EQ(open(kRO, &late), CKR_OK);
  EXPECT_EQ(stateOf(late), CKS_RO_USER_FUNCTIONS);

  ASSERT_EQ(rvOf([&] { slot->logout(); }), CKR_OK);
  EXPECT_EQ(stateOf(ro), CKS_RO_PUBLIC_SESSION);
  EXPECT_EQ(stateOf(rw), CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(rvOf([&] { slot->logout(); }), CKR_USER_NOT_LOGGED_IN);

  // Logs in once more so that the last close has a login to end.
  ASSERT_EQ(rvOf([&] { slot->login(CKU_USER, bytes(pin), pin.size()); }), CKR_OK);
  close(ro);
  close(late);
  EXPECT_TRUE(slot->token()->loggedIn());
  close(rw);  // the last one
  EXPECT_FALSE(slot->token()->loggedIn());
  EXPECT_EQ(slot->sessionHandler(), nullptr);
}

TEST_F(SessionPoolOverEmulator, CloseAllSessions) {
  // Slot id 0 is refused outright, whereas an id that merely names no slot, such as 77, counts as
  // having nothing to close.
  EXPECT_EQ(rvOf([&] { pool->closeAllSessions(0); }), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(rvOf([&] { pool->closeAllSessions(slot->slotID()); }), CKR_OK);  // none open
  EXPECT_EQ(rvOf([&] { pool->closeAllSessions(77); }), CKR_OK);              // no such slot
  presentFinger("aaa");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(open(i == 1 ? kRO : kRW), CKR_OK);
  EXPECT_EQ(rvOf([&] { pool->closeAllSessions(slot->slotID()); }), CKR_OK);
  EXPECT_EQ(slot->sessionHandler(), nullptr);
  for (CK_SESSION_HANDLE h = 1; h <= 3; ++h) EXPECT_EQ(rvOf([&] { pool->getSession(h); }), CKR_SESSION_HANDLE_INVALID);
  // The token stays connected: the next first session needs no finger.
  CK_SESSION_HANDLE h = 0;
  // The handle is 1 again, which shows that closing all sessions also returned their numbers to
  // the pool.
  ASSERT_EQ(open(kRW, &h), CKR_OK);
  EXPECT_EQ(h, 1u);
}

}  // namespace
