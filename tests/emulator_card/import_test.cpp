// Wrapped key import: the session key unwrapped with the issuer key, the
// 642-byte private-key record in three encrypted chunks under each cipher,
// then signing with the imported key.
#include <openssl/core_names.h>
#include <openssl/provider.h>

#include "tests/emulator_card/card_harness.h"
#include "tests/emulator_card/test_crypto.h"

namespace cardtest {
namespace {

// type becomes the first byte of the private-key record and also decides which key components
// follow it. setKeyP1 is the P1 of the key-set command sent before the chunks, and block sets both
// the IV length and the padding.
struct ImportCase {
  const char* name;
  uint8_t setKeyP1;
  const char* cbc;
  size_t block;
  int bits;
  int type;
};
const ImportCase kImports[] = {
    {"triple DES, 1024-bit CRT", 0x19, "DES-EDE-CBC", 8, 1024, 3},
    {"SEED, 2048-bit CRT", 0x29, "SEED-CBC", 16, 2048, 3},
    {"AES, 2048-bit CRT", 0x49, "AES-128-CBC", 16, 2048, 3},
    {"AES, 1024-bit modulus and exponent", 0x49, "AES-128-CBC", 16, 1024, 2},
};

// The host's padding: aligned input is padded only when it already ends
// like padding.
Bytes padLikeTheHost(Bytes in, size_t block) {
  // Input that is not whole blocks is padded in any case: 194 bytes become 200 with 8-byte blocks
  // and 208 with 16-byte blocks. A 224-byte chunk is aligned for both sizes and normally stays as
  // it is. If its last non-zero byte within the final block is 80, it would be mistaken for
  // padding, so a further block is added; a final block of zeros alone adds nothing.
  bool pad = in.size() % block != 0;
  if (!pad) {
    for (size_t i = in.size(); i-- > in.size() - block;) {
      if (in[i] == 0) continue;
      pad = in[i] == 0x80;
      break;
    }
  }
  if (!pad) return in;
  in.push_back(0x80);
  while (in.size() % block) in.push_back(0);
  return in;
}

// Builds the record as the type, the key length in units of 32 bits (20 hex for 1024, 40 hex for
// 2048), and then the components at fixed widths. A 2048-bit CRT key fills it exactly: 2 + 5 * 128
// = 642. A 1024-bit CRT key takes 2 + 5 * 64 = 322 bytes and the rest is zero.
Bytes privateRecord(EVP_PKEY* key, int bits, int type) {
  const size_t width = static_cast<size_t>(bits) / 8;
  Bytes record = {static_cast<uint8_t>(type), static_cast<uint8_t>(bits / 32)};
  auto add = [&](const char* name, size_t w) {
    const Bytes c = component(key, name, w);
    record.insert(record.end(), c.begin(), c.end());
  };
  if (type == 2) {
    add(OSSL_PKEY_PARAM_RSA_N, width);
    add(OSSL_PKEY_PARAM_RSA_D, width);
  } else {
    for (const char* name : {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                             OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
      add(name, width / 2);
  }
  record.resize(642, 0);
  return record;
}

class ImportTest : public CardTest {
 protected:
  // SET_KEY 08 88 and the wrapped session key.
  void sendSessionKey(const Bytes& sessionKey) {
    const Bytes issuerRecord = payload(send("00CA01F086"));
    Pkey issuer = publicKeyFromRecord(issuerRecord);
    ASSERT_EQ(swOf("902A088800"), "9000");
    ASSERT_EQ(swOf("902E000080" + hex(encryptPkcs1(issuer.get(), sessionKey))), "9000");
  }
  // P2 is 81 hex plus the zero-based slot, so slot 0 gives 81 and slot 3 gives 84. The data is an
  // all-zero IV of one cipher block, hence the two hex digits per byte.
  std::string chunkKeySet(const ImportCase& c, int slot) {
    return "902A" + hex(Bytes{c.setKeyP1, static_cast<uint8_t>(0x81 + slot)}) +
           hex(Bytes{static_cast<uint8_t>(c.block)}) + std::string(2 * c.block, '0');
  }
  // P1 and P2 carry the offset in the plain record, high byte first: 1C0 is sent as 01 C0. Lc is
  // the length after padding, so the 194-byte chunk goes out as D0 (208) under a 16-byte cipher.
  std::string chunk(const ImportCase& c, const Bytes& sessionKey, const Bytes& record, size_t offset, size_t n) {
    const Bytes plain(record.begin() + static_cast<long>(offset), record.begin() + static_cast<long>(offset + n));
    const Bytes enc = encrypt(c.cbc, sessionKey, padLikeTheHost(plain, c.block));
    return "903C" + hex(Bytes{static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)}) +
           hex(Bytes{static_cast<uint8_t>(enc.size())}) + hex(enc);
  }
};

TEST_F(ImportTest, ImportedKeysSignUnderEachCipher) {
  selectToken();
  verifyResetPin();
  int slot = 0;
  for (const ImportCase& c : kImports) {
    SCOPED_TRACE(c.name);
    Pkey key = generateRsa(c.bits);
    const Bytes record = privateRecord(key.get(), c.bits, c.type);
    const Bytes sessionKey = randomBytes(16);
    sendSessionKey(sessionKey);
    // The three chunks cover 224 + 224 + 194 = 642 bytes. Each is encrypted on its own from a
    // fresh IV, so the key-set is repeated before each one.
    for (const auto& [offset, n] : {std::pair<size_t, size_t>{0, 224}, {0xE0, 224}, {0x1C0, 194}}) {
      ASSERT_EQ(swOf(chunkKeySet(c, slot)), "9000");
      ASSERT_EQ(swOf(chunk(c, sessionKey, record, offset, n)), "9000") << offset;
    }
    EXPECT_EQ(state().at("slots")[slot].at("keyBits"), c.bits);

    // Choosing a key for signing numbers slots differently from the import: P2 is the one-based
    // slot times 16, so slot 0 is 10 and slot 3 is 40.
    ASSERT_EQ(swOf("902A08" + hex(Bytes{static_cast<uint8_t>((slot + 1) * 16)}) + "00"), "9000");
    Bytes block = randomBytes(static_cast<size_t>(c.bits) / 8);
    // A leading zero keeps the number below the modulus, which the raw RSA operation requires.
    block[0] = 0;
    // Lc is a single byte and cannot express 256, so the wide form puts the first byte of the
    // block in P2 and the other 255 bytes after Lc FF.
    const Bytes r = send(c.bits == 1024 ? "902E000080" + hex(block)
                                        : "902E01" + hex(Bytes{block[0]}) + "FF" + hex(Bytes(block.begin() + 1, block.end())));
    EXPECT_EQ(hex(r), hex(rawPrivate(key.get(), block)) + "9000");
    ++slot;
  }
}

TEST_F(ImportTest, ImportErrors) {
  // Just the P1, cipher and block size of this case are used; the key below is 1024-bit although
  // the case is listed with 2048.
  const ImportCase& aes = kImports[2];
  selectToken();
  Pkey key = generateRsa(1024);
  const Bytes record = privateRecord(key.get(), 1024, 3);
  const Bytes sessionKey = randomBytes(16);
  // The rows keep raw pointers into temporary strings. These live until the full runTable call
  // ends, so the table must stay inside the call and not move to a named variable.
  runTable({
      {"chunk key-set without a session key", chunkKeySet(aes, 0).c_str(), "6985"},
      {"chunk without a key-set", chunk(aes, sessionKey, record, 0, 224).c_str(), "6985"},
  });
  sendSessionKey(sessionKey);
  // The refused chunks do not use up the key-set, since the first chunk is accepted after them
  // without a new one. The wrong-key row takes the chunk at 1C0 because its 194 bytes are padded,
  // and bad padding is what can give a wrong key away; the 224-byte chunks normally carry none.
  runTable({
      {"IV of the wrong length", "902A4981087 0000000000000000", "6700"},
      {"no slot 8", "902A498810 00000000000000000000000000000000", "6A86"},
      {"key-set", chunkKeySet(aes, 0).c_str(), "9000"},
      {"offset of no chunk", chunk(aes, sessionKey, record, 0x10, 224).c_str(), "6A80"},
      {"not whole blocks", "903C000003 010203", "6A80"},
      {"padded chunk under another key", chunk(aes, randomBytes(16), record, 0x1C0, 194).c_str(), "6A80"},
      {"first chunk", chunk(aes, sessionKey, record, 0, 224).c_str(), "9000"},
      {"key-set again keeps it", chunkKeySet(aes, 0).c_str(), "9000"},
      {"second chunk", chunk(aes, sessionKey, record, 0xE0, 224).c_str(), "9000"},
  });
  EXPECT_EQ(state().at("slots")[0].at("keyBits"), 0) << "not installed before the last chunk";

  // A record whose CRT values do not fit together is refused at the end.
  Bytes broken = record;
  // With 64-byte CRT values the fifth starts at 2 + 4 * 64 = 258, inside the second chunk. That
  // chunk is still accepted below, as the values are judged together when the last one arrives.
  broken[2 + 4 * 64] ^= 0x01;  // qinv
  sendSessionKey(sessionKey);
  for (const auto& [offset, n] : {std::pair<size_t, size_t>{0, 224}, {0xE0, 224}}) {
    ASSERT_EQ(swOf(chunkKeySet(aes, 0)), "9000");
    ASSERT_EQ(swOf(chunk(aes, sessionKey, broken, offset, n)), "9000");
  }
  ASSERT_EQ(swOf(chunkKeySet(aes, 0)), "9000");
  EXPECT_EQ(swOf(chunk(aes, sessionKey, broken, 0x1C0, 194)), "6A80");
  EXPECT_EQ(state().at("slots")[0].at("keyBits"), 0);
  EXPECT_EQ(swOf("902E000040" + hex(Bytes(64, 0x11))), "6700") << "issuer key still chosen; wrong block";
  EXPECT_EQ(swOf("902E000080" + hex(Bytes(128, 0x11))), "6A80") << "not a PKCS#1 block";
}

}  // namespace
}  // namespace cardtest

namespace cardtest {
namespace {

// The card loads the legacy provider (for SEED) into its own library
// context only: the host code in the same process must not see it.
TEST(CardCrypto, LegacyProviderStaysOutOfTheDefaultContext) {
  // Takes the card through a SEED authentication before the check. The replies are ignored, since
  // what matters is the state of the OpenSSL default context, which the null argument below stands
  // for.
  emu::Card card;
  card.control({{"cmd", "configure"}, {"cipherId", "20"}});
  card.transmit(hex("00A4040007D4106509900080"));
  card.transmit(hex("0084010010"));
  card.transmit(hex("0082000020" + std::string(64, '0')));
  EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
}

}  // namespace
}  // namespace cardtest
