// Key import into the emulated card: a key pair made by OpenSSL, imported
// under each cipher id in each private-key form, signs so that the original
// key verifies; the APDU order and chunk lengths; the blob layout.
#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include "card_fixture.h"
#include "openssl_helpers.h"
#include "platform/random.h"
#include "tokenctl/key_import.h"

using namespace tokenctl;
using namespace tokenctl2_test;

namespace {

// How the private half reaches the library. Crt passes five parts without lengths, so their width
// must follow from the key size; CrtV2 passes a length with each part; ModulusExponent passes only
// n and d.
enum class Form { Crt, CrtV2, ModulusExponent };

// One parameter row: cipherId is given to the emulated card when it is opened, form picks the
// store call, and bits is the modulus size, from which the test derives its block and signature
// lengths.
struct ImportCase {
  int cipherId;
  Form form;
  int bits;
};

class ImportTest : public CardTest, public ::testing::WithParamInterface<ImportCase> {};

// Stores the public half first, because the slot it reports is the one the private half must go
// to; passing -1 as slot asks for a new one. The checks are EXPECTs, so a refused call does not
// stop the helper, and the slot returned is then whatever the private-key call left, starting from
// -1.
int32_t importKey(const RsaKey& key, Form form, int32_t slot) {
  const Bytes n = key.modulus(), e = key.exponent4();
  int32_t out = -1;
  EXPECT_EQ(S_StorePublicKey(0, slot, key.bits, n.data(), e.data(), &out), 0);
  int32_t slotOut = -1;
  // The flag is false only for CrtV2, whose call states each part's own size. The five parts are
  // also built for ModulusExponent, which does not use them.
  const Bytes p = key.crtPart(OSSL_PKEY_PARAM_RSA_FACTOR1, form != Form::CrtV2);
  const Bytes q = key.crtPart(OSSL_PKEY_PARAM_RSA_FACTOR2, form != Form::CrtV2);
  const Bytes dp = key.crtPart(OSSL_PKEY_PARAM_RSA_EXPONENT1, form != Form::CrtV2);
  const Bytes dq = key.crtPart(OSSL_PKEY_PARAM_RSA_EXPONENT2, form != Form::CrtV2);
  const Bytes qi = key.crtPart(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, form != Form::CrtV2);
  int32_t result = -1;
  switch (form) {
    case Form::Crt:
      result = S_StorePrivateKeyCRT(0, out, key.bits, p.data(), q.data(), dp.data(), dq.data(), qi.data(), &slotOut);
      break;
    case Form::CrtV2:
      result = S_StorePrivateKeyCRT_v2(0, out, key.bits, p.data(), int32_t(p.size()), q.data(), int32_t(q.size()),
                                       dp.data(), int32_t(dp.size()), dq.data(), int32_t(dq.size()), qi.data(),
                                       int32_t(qi.size()), &slotOut);
      break;
    case Form::ModulusExponent: {
      const Bytes d = key.privateExponent();
      result = S_StorePrivateKey(0, out, key.bits, n.data(), d.data(), &slotOut);
      break;
    }
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(slotOut, out);
  return slotOut;
}

TEST_P(ImportTest, ImportedKeySignsForTheOriginal) {
  const ImportCase c = GetParam();
  open({{"cipherId", c.cipherId}});
  login();
  RsaKey key(c.bits);
  const int32_t slot = importKey(key, c.form, -1);
  EXPECT_EQ(slot, 0);

  // Modulus length in bytes: 1024 bits give 128 and 2048 give 256. The padded block and the
  // signature both have exactly this length.
  const size_t k = static_cast<size_t>(c.bits / 8);
  const Bytes message = patternBytes(77, 0x13);
  const Bytes block = pkcs1Sha256Block(message, k);
  Bytes signature(k);
  ASSERT_EQ(S_GenerateSignature(0, slot, block.data(), int32_t(k), signature.data()), 0);
  EXPECT_TRUE(verifySha256(key.key, message, signature));

  // Chunk APDUs: key set before each, offsets 0, E0, 1C0, the last chunk's
  // length by cipher.
  std::vector<Bytes> chunks;
  // The list also holds the login, public-key and signing commands, so the chunks are picked out
  // by class and instruction.
  for (const Bytes& apdu : sent) {
    if (apdu[0] == 0x90 && apdu[1] == 0x3C) chunks.push_back(apdu);
  }
  ASSERT_EQ(chunks.size(), 3u);
  // P1 and P2 together are a big-endian offset. Full chunks carry 0xE0 = 224 bytes, so the third
  // starts at 2 * 224 = 448 = 0x01C0.
  EXPECT_EQ((chunks[0][2] << 8) | chunks[0][3], 0x0000);
  EXPECT_EQ((chunks[1][2] << 8) | chunks[1][3], 0x00E0);
  EXPECT_EQ((chunks[2][2] << 8) | chunks[2][3], 0x01C0);
  // The offset plus the last length is the encrypted size: 448 + 200 = 648 or 448 + 208 = 656.
  // These are the 642 blob bytes of the layout test below, filled up to a multiple of 8 for cipher
  // 0x10 and of 16 for the others. The sum is the same for 1024 and 2048 bits because the blob has
  // a fixed size.
  EXPECT_EQ(chunks[2][4], c.cipherId == 0x10 ? 200 : 208);
  // The expected P1 follows the cipher id: 0x10 gives 0x19, 0x20 gives 0x29 and 0x40 gives 0x49.
  const uint8_t keySetP1 = static_cast<uint8_t>(c.cipherId + 9);
  EXPECT_EQ(sentCount(0x90, 0x2A), 1 + 1 + 3);  // signing key, session key, three chunks
  for (const Bytes& apdu : sent) {
    // P2 names the slot's key counting from 0x81, so slot 0 is 0x81. The data length checked below
    // follows the cipher's 8- or 16-byte unit, as the chunk padding does.
    if (apdu[0] == 0x90 && apdu[1] == 0x2A && apdu[3] == 0x81 + slot) {
      EXPECT_EQ(apdu[2], keySetP1);
      EXPECT_EQ(apdu[4], c.cipherId == 0x10 ? 8 : 16);
    }
  }

  // The certificate commits the imported pair.
  const Bytes der = patternBytes(500, 3);
  int32_t slotOut = -1;
  ASSERT_EQ(S_PushCertificate(0, slot, der.data(), 500, 0, nullptr, &slotOut), 0);
  // The state is a hex string, so two digits are the list's first byte: 01 after this one commit.
  EXPECT_EQ(state()["certList"].get<std::string>().substr(0, 2), "01");
}

// Not a full cross product: each cipher id and each form appears at least once, and 2048 bits is
// tried with 0x40 in the Crt form.
INSTANTIATE_TEST_SUITE_P(CipherIdsAndForms, ImportTest,
                         ::testing::Values(ImportCase{0x10, Form::Crt, 1024}, ImportCase{0x20, Form::Crt, 1024},
                                           ImportCase{0x40, Form::Crt, 2048}, ImportCase{0x20, Form::CrtV2, 1024},
                                           ImportCase{0x40, Form::ModulusExponent, 1024}));

using ImportArgumentsTest = CardTest;

// The first four calls each break one rule: slot 7 is past the last one, 1536 is not an accepted
// size, -2 is not the new-slot value -1, and a 65-byte part exceeds the 64 bytes that half of a
// 1024-bit modulus takes.
TEST_F(ImportArgumentsTest, ChecksAndNoFreeSlot) {
  open();
  const Bytes value(128, 1);
  int32_t slotOut = -1;
  EXPECT_EQ(S_StorePublicKey(0, 7, 1024, value.data(), value.data(), &slotOut), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_StorePublicKey(0, -1, 1536, value.data(), value.data(), &slotOut), S_ERR_BAD_LENGTH);
  EXPECT_EQ(S_StorePrivateKeyCRT(0, -2, 1024, value.data(), value.data(), value.data(), value.data(), value.data(),
                                 &slotOut),
            S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_StorePrivateKeyCRT_v2(0, 0, 1024, value.data(), 65, value.data(), 64, value.data(), 64, value.data(),
                                    64, value.data(), 64, &slotOut),
            S_ERR_BAD_LENGTH);
  EXPECT_TRUE(sent.empty());

  // Every slot committed: 0xF08 before any random byte is drawn.
  rewrite = [](const Bytes& apdu, const Bytes& reply) {
    // The answer is a count of 7, one 01 flag for each slot, then status 9000.
    if (apdu[1] == 0xCA && apdu[3] == 0x91) return hexBytes("07 01 01 01 01 01 01 01 90 00");
    return reply;
  };
  int draws = 0;
  // This source both counts and fails, and it stays installed for the next two calls: the first
  // must not reach it, the second must stop at it.
  plat::setRandomSourceForTest([&](void*, size_t) {
    ++draws;
    return false;
  });
  EXPECT_EQ(S_StorePrivateKeyCRT(0, -1, 1024, value.data(), value.data(), value.data(), value.data(), value.data(),
                                 &slotOut),
            S_ERR_NO_FREE_SLOT);
  EXPECT_EQ(draws, 0);
  // A failing random source: 0xFA0 and no key material sent.
  rewrite = nullptr;
  // Cleared so that the count below covers only this call. Slot 0 is named outright, so the call
  // gets past slot selection and fails at the random source.
  sent.clear();
  EXPECT_EQ(S_StorePrivateKeyCRT(0, 0, 1024, value.data(), value.data(), value.data(), value.data(), value.data(),
                                 &slotOut),
            S_ERR_CRYPTO);
  // The hook is not tied to this fixture, so it is reset here to keep the failing source out of
  // later tests.
  plat::setRandomSourceForTest({});
  EXPECT_EQ(sentCount(0x90, 0x3C), 0);
}

// Every request for a new slot takes one of its own until the commit, key
// generation or not: otherwise a generation overwrites the key imported into
// the same still-free slot. A request that fails gives its slot back.
TEST_F(ImportArgumentsTest, NewSlotRequestsDoNotShareASlot) {
  open();
  login();
  RsaKey key(1024);
  const Bytes n = key.modulus(), e = key.exponent4(), der = patternBytes(200, 0x30);
  int32_t imported = -1, pushed = -1, generated = -1, failed = -1, next = -1;
  ASSERT_EQ(S_StorePublicKey(0, -1, 1024, n.data(), e.data(), &imported), 0);
  ASSERT_EQ(S_PushCertificate(0, -1, der.data(), 200, 0, nullptr, &pushed), 0);
  Bytes blob(262);
  ASSERT_EQ(S_GenerateKeyPair(0, 0x11, blob.data(), &generated), 0);
  EXPECT_EQ((std::vector<int32_t>{imported, pushed, generated}), (std::vector<int32_t>{0, 1, 2}));

  // Only UPDATE BINARY is refused, so the call fails after it has already taken a slot.
  rewrite = [](const Bytes& apdu, const Bytes& reply) { return apdu[1] == 0xD6 ? hexBytes("6700") : reply; };
  EXPECT_EQ(S_StorePublicKey(0, -1, 1024, n.data(), e.data(), &failed), S_ERR_STATUS_WORD);
  rewrite = nullptr;
  ASSERT_EQ(S_StorePublicKey(0, -1, 1024, n.data(), e.data(), &next), 0);
  // The slot number is written even though the call failed, which shows that 3 was taken; getting
  // 3 again next shows that it was released.
  EXPECT_EQ(failed, 3);
  EXPECT_EQ(next, 3);
  // The imported key is still the one in slot 0.
  Bytes stored(262);
  ASSERT_EQ(S_GetPublicKey(0, imported, stored.data()), 0);
  // The modulus starts after a two-byte header.
  EXPECT_TRUE(std::equal(n.begin(), n.end(), stored.begin() + 2));
}

// Each part is right-aligned in a 64-byte field after two header bytes. The 63-byte p therefore
// gets a zero at index 2 and fills 3 to 65, and q starts at 66. Five fields end at 2 + 5 * 64 =
// 322, and the rest stays zero up to 642 = 2 + 5 * 128, the room that 2048-bit parts need. The
// second header byte is the size in units of 32 bits: 1024 / 32 = 0x20.
TEST(PrivateKeyBlob, Layout) {
  const Bytes p(63, 0xAA), q(64, 0xBB);
  const KeyPart parts[5] = {{p.data(), 63}, {q.data(), 64}, {q.data(), 64}, {q.data(), 64}, {q.data(), 64}};
  plat::SecureBytes blob;
  ASSERT_EQ(buildPrivateKeyBlob(kPrivateKeyCrt, 1024, 64, parts, 5, blob), 0);
  ASSERT_EQ(blob.size(), 642u);
  EXPECT_EQ(blob[0], 3);
  EXPECT_EQ(blob[1], 0x20);
  EXPECT_EQ(blob[2], 0);
  EXPECT_TRUE(std::all_of(blob.begin() + 3, blob.begin() + 66, [](uint8_t b) { return b == 0xAA; }));
  EXPECT_EQ(blob[66], 0xBB);
  EXPECT_TRUE(std::all_of(blob.begin() + 322, blob.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
