// Every export of control.map against a connected token: a token number the
// list did not give is refused with 0xFC5 before any APDU, and an output
// too small for its answer is refused without a byte written past it (guard
// bytes behind the buffer), with the length needed where the API has room
// to say it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "card_fixture.h"
#include "openssl_helpers.h"

using namespace tokenctl;
using namespace tokenctl2_test;

namespace {

constexpr uint8_t kGuard = 0xC3;
constexpr size_t kGuardBytes = 32;

// An output of `room` bytes followed by guard bytes; `length` starts as the
// room, for the exports that take it as a capacity.
struct Guarded {
  explicit Guarded(size_t room) : bytes(room + kGuardBytes, kGuard), room(room), length(static_cast<int32_t>(room)) {
    std::fill(bytes.begin(), bytes.begin() + static_cast<long>(room), 0);
  }
  uint8_t* data() { return bytes.data(); }
  char* text() { return reinterpret_cast<char*>(bytes.data()); }
  bool intact() const {
    return std::all_of(bytes.begin() + static_cast<long>(room), bytes.end(), [](uint8_t b) { return b == kGuard; });
  }
  Bytes bytes;
  size_t room;
  int32_t length;
};

std::set<std::string> mapExports() {
  std::ifstream in(CONTROL_MAP);
  std::set<std::string> names;
  const std::regex entry(R"(^\s*(S_\w+);)");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, entry)) names.insert(m[1]);
  }
  return names;
}

using ExportBounds = CardTest;

TEST_F(ExportBounds, EveryExportChecksItsTokenNumberAndItsOutputRoom) {
  open({{"replyMode", "chained"}});
  login();
  // Slot 0 holds a key; a block encrypted for it.
  Bytes blob(262);
  int32_t slot = -1;
  ASSERT_EQ(S_GenerateKeyPair(0, 0x11, blob.data(), &slot), 0);
  ASSERT_EQ(slot, 0);
  EVP_PKEY* key = publicKeyFromBlob(blob);
  const Bytes cipher = encryptPkcs1With(key, patternBytes(40, 0x71));
  EVP_PKEY_free(key);
  // EXTERNAL AUTHENTICATE answers an 8-byte check value.
  rewrite = [](const Bytes& apdu, const Bytes& reply) {
    return apdu[0] == 0x00 && apdu[1] == 0x82 ? hexBytes("0102030405060708 9000") : reply;
  };

  const Bytes pin(8, '1'), n(128, 0xC1), d(128, 0x11), half(64, 0x33), e = hexBytes("00010001");
  const Bytes der = patternBytes(100, 0x30), r(20, 0x44), block(128, 0x01), data(32, 0x05);
  Bytes out(2080), small(64);
  int32_t a = 0, b = 0, c = 0, index[7], lengths[7];
  auto bytesOut = [&](Bytes& v) { return v.data(); };

  struct Row {
    const char* name;
    // Valid arguments but the token number; null: the export takes none.
    std::function<int32_t(int32_t token)> call;
    // Numbers 0..15 that the list did not give are refused too.
    bool listedOnly = true;
    // An output smaller than the answer; null: the API gives no room to check.
    size_t room = 0;
    std::function<int32_t(Guarded&)> tooSmall;
    int32_t tooSmallCode = 0;
    int32_t lengthAfter = -1;  // *length after the too-small call; -1: not checked
  };
  const Row rows[] = {
      {"S_LibraryReady", nullptr, true, 1, [](Guarded& g) { return S_LibraryReady(g.text(), g.length); }, 0},
      {"S_GetTokenList", nullptr, true, 4, [](Guarded& g) { return S_GetTokenList(g.text(), &g.length); },
       S_ERR_BAD_LENGTH},
      {"S_OpenSession", [](int32_t t) { return S_OpenSession(t); }},
      {"S_CloseSession", [](int32_t t) { return S_CloseSession(t); }, false},
      {"S_GetTokenInfo", [&](int32_t t) { int32_t l = 94; return S_GetTokenInfo(t, bytesOut(out), &l, &a, &b); }, true,
       16, [&](Guarded& g) { return S_GetTokenInfo(0, g.data(), &g.length, &a, &b); }, S_ERR_BAD_LENGTH, 94},
      {"S_Finalize", [](int32_t t) { return S_Finalize(t); }, false},
      {"S_GetCertificateList", [&](int32_t t) { return S_GetCertificateList(t, &a, index, lengths); }},
      {"S_GetCertificate", [&](int32_t t) { return S_GetCertificate(t, 0, out.data()); }},
      {"S_GetCertificateR", [&](int32_t t) { return S_GetCertificateR(t, 0, out.data()); }},
      {"S_PutCertificateR", [&](int32_t t) { return S_PutCertificateR(t, 0, r.data()); }},
      {"S_PushCertificate", [&](int32_t t) { return S_PushCertificate(t, 0, der.data(), 100, 0, r.data(), &a); }},
      {"S_DeleteCertificate", [](int32_t t) { return S_DeleteCertificate(t, 0); }},
      {"S_DeleteKeyContext", [](int32_t t) { return S_DeleteKeyContext(t, 0); }},
      {"S_Login", [&](int32_t t) { return S_Login(t, pin.data(), 8); }},
      {"S_Logout", [](int32_t t) { return S_Logout(t); }},
      {"S_UpdatePIN", [&](int32_t t) { return S_UpdatePIN(t, pin.data(), 8, pin.data(), 8); }},
      {"S_GetKeyPinStatus", [&](int32_t t) { return S_GetKeyPinStatus(t, &a, &b, &c); }},
      {"S_GenerateKeyPair", [&](int32_t t) { return S_GenerateKeyPair(t, 0x11, out.data(), &a); }},
      {"S_GetKeyLength", [&](int32_t t) { return S_GetKeyLength(t, 0, &a); }},
      {"S_GetPublicKey", [&](int32_t t) { return S_GetPublicKey(t, 0, out.data()); }},
      {"S_GenerateSignature", [&](int32_t t) { return S_GenerateSignature(t, 0, block.data(), 128, out.data()); }},
      {"S_Decrypt", [&](int32_t t) { int32_t l = 128; return S_Decrypt(t, 0, cipher.data(), 128, 1, out.data(), &l); },
       true, 10, [&](Guarded& g) { return S_Decrypt(0, 0, cipher.data(), 128, 1, g.data(), &g.length); },
       S_ERR_CRYPTO, 10},  // nothing about the message is told, its length neither
      {"S_StorePublicKey", [&](int32_t t) { return S_StorePublicKey(t, -1, 1024, n.data(), e.data(), &a); }},
      {"S_StorePrivateKey", [&](int32_t t) { return S_StorePrivateKey(t, 0, 1024, n.data(), d.data(), &a); }},
      {"S_StorePrivateKeyCRT",
       [&](int32_t t) {
         return S_StorePrivateKeyCRT(t, 0, 1024, half.data(), half.data(), half.data(), half.data(), half.data(), &a);
       }},
      {"S_StorePrivateKeyCRT_v2",
       [&](int32_t t) {
         return S_StorePrivateKeyCRT_v2(t, 0, 1024, half.data(), 64, half.data(), 64, half.data(), 64, half.data(), 64,
                                        half.data(), 64, &a);
       }},
      {"S_GetChallenge", [&](int32_t t) { return S_GetChallenge(t, 1, 16, small.data()); }},
      {"S_MutualAuthenticate",
       [&](int32_t t) { int32_t l = 64; return S_MutualAuthenticate(t, data.data(), 32, small.data(), &l); }, true, 2,
       [&](Guarded& g) { return S_MutualAuthenticate(0, data.data(), 32, g.data(), &g.length); }, S_ERR_BAD_LENGTH, 8},
      {"S_InitializeToken", [&](int32_t t) { return S_InitializeToken(t, pin.data(), 8); }},
  };

  std::set<std::string> covered;
  for (const Row& row : rows) covered.insert(row.name);
  EXPECT_EQ(covered, mapExports()) << "every export of control.map has its row";

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.call) {
      sent.clear();
      std::vector<int32_t> refused = {-1, 16, 99, INT32_MAX};
      if (row.listedOnly) refused.insert(refused.end(), {1, 3, 15});  // only token 0 is listed
      for (int32_t token : refused) EXPECT_EQ(row.call(token), S_ERR_BAD_TOKEN) << "token " << token;
      EXPECT_TRUE(sent.empty()) << "an APDU for a refused token";
    }
    if (row.tooSmall) {
      Guarded g(row.room);
      EXPECT_EQ(row.tooSmall(g), row.tooSmallCode);
      EXPECT_TRUE(g.intact()) << "written past the " << row.room << "-byte output";
      if (row.lengthAfter >= 0) EXPECT_EQ(g.length, row.lengthAfter);
    }
  }

  // Nothing a refused call did reached the token or the library's state.
  Bytes info(94);
  int32_t infoLength = 94;
  EXPECT_EQ(S_GetTokenInfo(0, info.data(), &infoLength, &a, &b), 0);
  int32_t bits = 0;
  EXPECT_EQ(S_GetKeyLength(0, 0, &bits), 0);
  EXPECT_EQ(bits, 1024);
}

}  // namespace
