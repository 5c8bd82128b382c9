// The crypto helpers against published vectors and against OpenSSL:
// padding, the three block ciphers in all six types, RSA wrapping and
// unpadding, and the AES PIN blocks.
#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <cstring>

#include "openssl_helpers.h"
#include "platform/random.h"
#include "tokenctl/crypto/block_ciphers.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/padding.h"
#include "tokenctl/crypto/pin_blocks.h"
#include "tokenctl/crypto/rsa_wrap.h"

using namespace tokenctl::crypto;
using namespace tokenctl2_test;

namespace {

// Runs the padding, cipher, RSA and PIN block helpers on fixed inputs and compares the results
// with published vectors, with OpenSSL or with blocks built by hand. The cipher tests loop over
// one table, whose rows give the block size, OpenSSL names and input limit that the expectations
// are computed from. Two small wrappers turn the buffer-and-length calls into byte vectors. The
// OpenSSL comparisons feed it input padded by the library itself, so they lean on the padding
// test. Tests that replace the random source have to clear it again before other code needs random
// bytes.
struct CipherUnderTest {
  const char* name;
  CipherHelper helper;
  size_t block;
  const char* opensslEcb;
  const char* opensslCbc;
  // Longest input the helper accepts, counted before padding.
  size_t inputLimit;
};

// Each row works with a 16-byte key, as des-ede is triple DES with two 8-byte keys, so the tests
// can share one key between the rows.
const CipherUnderTest kCiphers[] = {
    {"AES", &CRYPTO_AesCipher, 16, "aes-128-ecb", "aes-128-cbc", 240},
    {"3DES", &CRYPTO_Des3Cipher, 8, "des-ede-ecb", "des-ede-cbc", 256},
    {"SEED", &CRYPTO_SeedCipher, 16, "seed-ecb", "seed-cbc", 256},
};

// Returns the output cut to its real length, or nothing when the helper refuses. A caller that
// passes no status still notices a refusal, since the empty result matches no expected ciphertext.
// The 300 bytes leave room for the longest accepted input, 256, plus a block of padding.
Bytes run(CipherHelper helper, int type, const Bytes& key, const Bytes& in, int* status = nullptr) {
  Bytes out(300, 0xEE);
  size_t length = 0;
  const int s = helper(type, key.data(), key.size(), in.data(), in.size(), out.data(), out.size(), &length);
  if (status != nullptr) *status = s;
  if (s != kCryptoOk) return {};
  out.resize(length);
  return out;
}

// Padding adds at most one block, so this capacity is enough for any input.
Bytes pad(size_t block, const Bytes& in) {
  Bytes out(in.size() + block);
  size_t length = 0;
  EXPECT_EQ(CRYPTO_PadIso7816(block, in.data(), in.size(), out.data(), out.size(), &length), kCryptoOk);
  out.resize(length);
  return out;
}

TEST(Padding, Table) {
  struct Case {
    size_t block;
    Bytes in;
    size_t expectedLength;
  };
  Bytes ends80(16, 0x11), ends01(16, 0x11), ends800000(16, 0x11), zeros(16, 0), ends0100(16, 0x11);
  ends80[15] = 0x80;
  ends01[15] = 0x01;
  ends800000[13] = 0x80, ends800000[14] = 0, ends800000[15] = 0;
  ends0100[14] = 0x01, ends0100[15] = 0;
  // Input that is not a whole number of blocks is filled up: 20 bytes become 32 with 16-byte
  // blocks and 24 with 8-byte ones. Whole blocks stay as they are, even when they are all zeros,
  // unless they already end like padded data, in 80 followed by zero or more 00. Those get a full
  // extra block, so 16 bytes become 32.
  const Case cases[] = {
      {16, Bytes(20, 0x41), 32}, {16, ends80, 32},       {16, ends01, 16}, {16, ends800000, 32},
      {16, zeros, 16},           {16, ends0100, 16},     {8, Bytes(20, 0x41), 24},
      {8, Bytes(194, 0x41), 200}, {16, Bytes(194, 0x41), 208}, {16, Bytes(224, 0x41), 224},
  };
  for (const Case& c : cases) {
    const Bytes out = pad(c.block, c.in);
    ASSERT_EQ(out.size(), c.expectedLength) << toHex(c.in);
    EXPECT_TRUE(std::equal(c.in.begin(), c.in.end(), out.begin()));
    // Rows that keep their length have no padding to look at, and indexing at the input's size
    // would run past the end.
    if (out.size() > c.in.size()) {
      EXPECT_EQ(out[c.in.size()], 0x80);
      for (size_t i = c.in.size() + 1; i < out.size(); ++i) EXPECT_EQ(out[i], 0);
    }
  }
  // Twenty bytes to 16-byte blocks: 80 and eleven zero bytes.
  const Bytes twenty = pad(16, Bytes(20, 0x41));
  EXPECT_EQ(toHex(Bytes(twenty.begin() + 20, twenty.end())), "800000000000000000000000");

  uint8_t small[16];
  size_t length = 0;
  const Bytes in(20, 1);
  // Twenty bytes pad to 32, twice what the buffer holds.
  EXPECT_EQ(CRYPTO_PadIso7816(16, in.data(), in.size(), small, sizeof small, &length), kCryptoBadArgument);
  EXPECT_EQ(CRYPTO_PadIso7816(12, in.data(), in.size(), small, sizeof small, &length), kCryptoBadArgument);
}

// The aligned ECB type adds no padding, so each one-block input gives exactly the one block that
// the vector lists.
TEST(BlockCiphers, PublishedVectors) {
  // FIPS 46-3 (K1 = K2 makes EDE a single DES).
  EXPECT_EQ(toHex(run(&CRYPTO_Des3Cipher, kCipherEcbAligned, hexBytes("133457799BBCDFF1 133457799BBCDFF1"),
                      hexBytes("0123456789ABCDEF"))),
            "85E813540F0AB405");
  // FIPS-197 appendix C.1.
  EXPECT_EQ(toHex(run(&CRYPTO_AesCipher, kCipherEcbAligned, hexBytes("000102030405060708090A0B0C0D0E0F"),
                      hexBytes("00112233445566778899AABBCCDDEEFF"))),
            "69C4E0D86A7B0430D8CDB78070B4C55A");
  // RFC 4269 appendix B.
  struct Seed {
    const char *key, *plain, *cipher;
  } seeds[] = {
      {"00000000000000000000000000000000", "000102030405060708090A0B0C0D0E0F", "5EBAC6E0054E166819AFF1CC6D346CDB"},
      {"000102030405060708090A0B0C0D0E0F", "00000000000000000000000000000000", "C11F22F20140505084483597E4370F43"},
      {"4706480851E61BE85D74BFB3FD956185", "83A2F8A288641FB9A4E9A5CC2F131C7D", "EE54D13EBCAE706D226BC3142CD40D4A"},
      {"28DBC3BC49FFD87DCFA509B11D422BE7", "B41E6BE2EBA84A148E2EED84593C5EC7", "9B9B7BFCD1813CB95D0B3618F40F5122"},
  };
  for (const Seed& s : seeds) {
    EXPECT_EQ(toHex(run(&CRYPTO_SeedCipher, kCipherEcbAligned, hexBytes(s.key), hexBytes(s.plain))), s.cipher);
  }
}

TEST(BlockCiphers, AgreeWithOpenSslInEveryType) {
  const Bytes key = patternBytes(16, 0x5A);
  for (const CipherUnderTest& c : kCiphers) {
    SCOPED_TRACE(c.name);
    // The lengths mix whole and broken blocks: 20 and 194 fit neither block size, 8 is whole for
    // 3DES alone, and the others are whole for all three ciphers.
    for (size_t length : {size_t{8}, size_t{16}, size_t{20}, size_t{32}, size_t{194}, size_t{224}}) {
      const Bytes in = patternBytes(length, static_cast<uint8_t>(length));
      const Bytes padded = pad(c.block, in);
      EXPECT_EQ(run(c.helper, kCipherEcb, key, in), opensslEncrypt(c.opensslEcb, key, padded));
      const Bytes cbc = opensslEncrypt(c.opensslCbc, key, padded);
      EXPECT_EQ(run(c.helper, kCipherCbc, key, in), cbc);
      // The MAC is the first 4 bytes of the last CBC block. For 20 bytes under AES the padded text
      // is 32 long, so these are bytes 16 to 19 of the ciphertext.
      EXPECT_EQ(run(c.helper, kCipherMac, key, in), Bytes(cbc.end() - c.block, cbc.end() - c.block + 4));
      // The aligned types take whole blocks only, so they are compared with OpenSSL on the
      // unpadded input.
      if (length % c.block == 0) {
        const Bytes cbcPlain = opensslEncrypt(c.opensslCbc, key, in);
        EXPECT_EQ(run(c.helper, kCipherEcbAligned, key, in), opensslEncrypt(c.opensslEcb, key, in));
        EXPECT_EQ(run(c.helper, kCipherCbcAligned, key, in), cbcPlain);
        EXPECT_EQ(run(c.helper, kCipherMacAligned, key, in),
                  Bytes(cbcPlain.end() - c.block, cbcPlain.end() - c.block + 4));
      }
    }
  }
}

TEST(BlockCiphers, LengthsTypesAndArguments) {
  const Bytes key = patternBytes(16, 1);
  for (const CipherUnderTest& c : kCiphers) {
    SCOPED_TRACE(c.name);
    int status = 0;
    // A 194-byte key-import chunk.
    EXPECT_EQ(run(c.helper, kCipherCbc, key, Bytes(194, 0x33)).size(), c.block == 8 ? 200u : 208u);
    // Aligned types refuse other lengths.
    run(c.helper, kCipherCbcAligned, key, Bytes(17, 1), &status);
    // 17 is a multiple of neither 8 nor 16, so the one length is wrong for every row.
    EXPECT_EQ(status, kCryptoBadArgument);
    EXPECT_EQ(run(c.helper, kCipherCbcAligned, key, Bytes(16, 1)).size(), 16u);
    // A MAC over 32 bytes is the first 4 bytes of the last cipher block.
    const Bytes in = patternBytes(32, 9);
    const Bytes cbc = run(c.helper, kCipherCbcAligned, key, in);
    // The last block starts at 24 for 3DES and at 16 for the other two.
    const long last = static_cast<long>(32 - c.block);
    EXPECT_EQ(run(c.helper, kCipherMacAligned, key, in), Bytes(cbc.begin() + last, cbc.begin() + last + 4));
    // None of these is one of the six types, and the key and input are good, so the type alone
    // causes the refusal.
    for (int type : {3, 9, 13, -1}) {
      run(c.helper, type, key, in, &status);
      EXPECT_EQ(status, kCryptoBadArgument) << type;
    }
    run(c.helper, kCipherCbc, Bytes(15, 1), in, &status);
    EXPECT_EQ(status, kCryptoBadArgument);
    // The output capacity is checked before anything is written.
    Bytes out(16, 0xEE);
    size_t length = 0;
    // The 32-byte input needs at least 32 bytes of output and is offered 16. The 0xEE filling then
    // shows whether anything was written.
    EXPECT_EQ(c.helper(kCipherCbc, key.data(), 16, in.data(), in.size(), out.data(), out.size(), &length),
              kCryptoBadArgument);
    EXPECT_EQ(out, Bytes(16, 0xEE));
    // Input limits: AES 240, the others 256 (aligned input that ends in 01
    // takes no padding).
    EXPECT_EQ(run(c.helper, kCipherEcb, key, Bytes(c.inputLimit, 1)).size(), c.inputLimit);
    // One byte more still fits the 300-byte output once padded, so it is the input limit that
    // refuses it and not the capacity.
    run(c.helper, kCipherEcb, key, Bytes(c.inputLimit + 1, 1), &status);
    EXPECT_EQ(status, kCryptoBadArgument);
  }
  // Key-import chunks: at most 240 bytes.
  Bytes out(300);
  size_t length = 0;
  const Bytes big(241, 1);
  // 241 bytes are within the 256 that the SEED cipher helper takes, so this limit belongs to the
  // key-import function.
  EXPECT_EQ(CRYPTO_SeedEncrypt(1, key.data(), 16, big.data(), big.size(), out.data(), out.size(), &length),
            kCryptoBadArgument);
  // Only 16 bytes are passed here, so the refusal comes from the first argument, 2; the
  // neighbouring calls pass 1.
  EXPECT_EQ(CRYPTO_Des3Encrypt(2, key.data(), 16, big.data(), 16, out.data(), out.size(), &length),
            kCryptoBadArgument);
  const Bytes chunk = patternBytes(224, 3);
  ASSERT_EQ(CRYPTO_AesEncrypt(1, key.data(), 16, chunk.data(), chunk.size(), out.data(), out.size(), &length),
            kCryptoOk);
  // With 1 as its first argument the key-import function gives the same bytes as the padded CBC
  // type.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), run(&CRYPTO_AesCipher, kCipherCbc, key, chunk));
}

TEST(RsaWrap, OpenSslDecryptsTheWrappedKeyAndThePinBlock) {
  RsaKey rsa(1024);
  const Bytes blob = rsa.blob();
  const Bytes key = patternBytes(16, 0x71);
  Bytes out(128);
  size_t length = 0;
  ASSERT_EQ(CRYPTO_RsaWrapKey(blob.data(), blob.size(), key.data(), key.size(), out.data(), out.size(), &length),
            kCryptoOk);
  // The result is as long as the modulus, 128 bytes for 1024 bits, whatever the length of the
  // wrapped data.
  EXPECT_EQ(length, 128u);
  EXPECT_EQ(rsa.decryptPkcs1(out), key);

  const Bytes challenge = patternBytes(16, 0x20);
  const std::string pin = "123456789";
  ASSERT_EQ(CRYPTO_RsaEncryptPinBlock(blob.data(), blob.size(), challenge.data(),
                                      reinterpret_cast<const uint8_t*>(pin.data()), pin.size(), out.data(),
                                      out.size(), &length),
            kCryptoOk);
  // The encrypted text is the 16-byte challenge followed directly by the PIN, with no filling: 16
  // + 9 = 25 bytes here.
  Bytes expected = challenge;
  expected.insert(expected.end(), pin.begin(), pin.end());
  EXPECT_EQ(rsa.decryptPkcs1(out), expected);
  // The random padding differs from one encryption to the next.
  Bytes again(128);
  ASSERT_EQ(CRYPTO_RsaWrapKey(blob.data(), blob.size(), key.data(), 16, again.data(), again.size(), &length),
            kCryptoOk);
  Bytes first(128);
  ASSERT_EQ(CRYPTO_RsaWrapKey(blob.data(), blob.size(), key.data(), 16, first.data(), first.size(), &length),
            kCryptoOk);
  // Both calls wrap the same key under the same public key, so only the random padding can make
  // them differ.
  EXPECT_NE(again, first);
}

TEST(RsaWrap, RefusesBadKeysAndArguments) {
  RsaKey rsa(1024);
  Bytes blob = rsa.blob();
  const Bytes key(16, 7);
  Bytes out(256, 0xEE);
  size_t length = 0;
  // Varies the blob, key length and capacity, and keeps one output buffer, so a single check
  // afterwards covers all the refused calls.
  auto wrap = [&](const Bytes& b, size_t keyLength, size_t capacity) {
    return CRYPTO_RsaWrapKey(b.data(), b.size(), key.data(), keyLength, out.data(), capacity, &length);
  };
  Bytes words30 = blob;
  words30[1] = 0x30;
  Bytes marker = blob;
  marker[0] = 0x02;
  EXPECT_EQ(wrap(words30, 16, 256), kCryptoBadArgument);
  EXPECT_EQ(wrap(marker, 16, 256), kCryptoBadArgument);
  EXPECT_EQ(wrap(Bytes(blob.begin(), blob.end() - 1), 16, 256), kCryptoBadArgument);
  EXPECT_EQ(wrap(blob, 15, 256), kCryptoBadArgument);
  // One byte less than the 128-byte modulus needs.
  EXPECT_EQ(wrap(blob, 16, 127), kCryptoBadArgument);
  EXPECT_EQ(out, Bytes(256, 0xEE));
  // A modulus of zeros is no public key.
  Bytes zeroModulus = blob;
  // The modulus follows the two leading bytes of the blob, so for 1024 bits it lies at 2 to 129.
  std::fill(zeroModulus.begin() + 2, zeroModulus.begin() + 130, 0);
  // Only failure is required here, not a particular status.
  EXPECT_NE(wrap(zeroModulus, 16, 256), kCryptoOk);

  const Bytes challenge(16, 1);
  for (size_t pinLength : {size_t{5}, size_t{17}}) {
    const Bytes pin(pinLength, '1');
    EXPECT_EQ(CRYPTO_RsaEncryptPinBlock(blob.data(), blob.size(), challenge.data(), pin.data(), pin.size(),
                                        out.data(), out.size(), &length),
              kCryptoBadArgument);
  }
  // A failing random source fails the encryption.
  plat::setRandomSourceForTest([](void*, size_t) { return false; });
  // The same arguments succeed with a working random source, so the failure can only come from the
  // source.
  EXPECT_NE(wrap(blob, 16, 256), kCryptoOk);
  // Left in place, the failing source would also break encryptions in later tests.
  plat::setRandomSourceForTest({});
}

// Builds 00 02, the padding bytes, a 00 separator and then the message. A message that is too long
// is cut at the block's end, and a short one leaves 5C bytes behind it. paddingBytes may be at
// most length - 3, or the separator would land outside the block.
Bytes typeTwoBlock(size_t length, size_t paddingBytes, const Bytes& message) {
  Bytes block(length, 0x5C);
  block[0] = 0x00;
  block[1] = 0x02;
  block[2 + paddingBytes] = 0x00;
  const size_t start = 3 + paddingBytes;
  for (size_t i = 0; i < message.size() && start + i < length; ++i) block[start + i] = message[i];
  return block;
}

TEST(RsaUnpad, Table) {
  struct Case {
    int mode;
    Bytes block;
    size_t capacity;
    int status;
    size_t messageLength;
  };
  // These are the longest messages that leave room for the 3 fixed bytes and 8 of padding: 128 -
  // 11 = 117 and 256 - 11 = 245.
  const Bytes m117(117, 0x42), m245(245, 0x42);
  Bytes noZero(128, 0x11);
  noZero[0] = 0, noZero[1] = 2;
  Bytes type1 = typeTwoBlock(128, 8, m117);
  type1[1] = 0x01;
  Bytes lead = typeTwoBlock(128, 8, m117);
  lead[0] = 0x01;
  // PKCS#1 v1.5 asks for at least 8 padding bytes, so 7 fail. With 125 the separator is the last
  // byte, 2 + 125 = 127, and an empty message is valid. Capacity 116 is one short of the 117-byte
  // message. A wrong mode or a block of 100 bytes counts as a bad argument, not as bad padding.
  const Case cases[] = {
      {1, typeTwoBlock(128, 8, m117), 128, kCryptoOk, 117},
      {1, typeTwoBlock(256, 8, m245), 256, kCryptoOk, 245},
      {1, typeTwoBlock(128, 125, {}), 128, kCryptoOk, 0},
      {1, typeTwoBlock(128, 7, Bytes(118, 0x42)), 128, kCryptoBadPadding, 0},
      {1, typeTwoBlock(128, 0, {}), 128, kCryptoBadPadding, 0},
      {1, noZero, 128, kCryptoBadPadding, 0},
      {1, type1, 128, kCryptoBadPadding, 0},
      {1, lead, 128, kCryptoBadPadding, 0},
      {1, typeTwoBlock(128, 8, m117), 116, kCryptoBadArgument, 0},
      {0, typeTwoBlock(128, 8, m117), 128, kCryptoBadArgument, 0},
      {1, Bytes(100, 0), 128, kCryptoBadArgument, 0},
  };
  for (const Case& c : cases) {
    Bytes out(256, 0xEE);
    // 999 is no expected length, so a success that forgets to set it shows up, also for the empty
    // message.
    size_t length = 999;
    EXPECT_EQ(CRYPTO_RsaUnpad(c.mode, c.block.data(), c.block.size(), out.data(), c.capacity, &length), c.status)
        << toHex(c.block);
    if (c.status == kCryptoOk) {
      EXPECT_EQ(length, c.messageLength);
      // The message always reaches the end of the block, so it is compared with the block's last
      // bytes.
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(length), c.block.end() - static_cast<long>(length)));
    }
  }
}

TEST(AesPinBlocks, OpenSslRecoversTheirParts) {
  const Bytes challenge = patternBytes(16, 0x90);
  const std::string pin = "7654321";
  // The PIN is filled with zero bytes to one AES block, here 7 digits and nine 00.
  Bytes p(16, 0);
  std::memcpy(p.data(), pin.data(), pin.size());
  const Bytes k = patternBytes(16, 0x33);
  // Makes the helper's random part known, so the whole block can be predicted. A request for any
  // length but 16 fails, and with it the helper.
  plat::setRandomSourceForTest([&](void* out, size_t length) {
    if (length != 16) return false;
    std::memcpy(out, k.data(), 16);
    return true;
  });
  uint8_t block[48], check[16];
  ASSERT_EQ(CRYPTO_AesPinBlockEx(challenge.data(), reinterpret_cast<const uint8_t*>(pin.data()), pin.size(), block,
                                 check),
            kCryptoOk);
  plat::setRandomSourceForTest({});

  // The key is the filled PIN encrypted under itself.
  const Bytes kp = opensslEncrypt("aes-128-ecb", p, p);
  // The 48 bytes are challenge, random part and filled PIN, 16 each, under CBC with that key.
  Bytes expectedPlain = challenge;
  expectedPlain.insert(expectedPlain.end(), k.begin(), k.end());
  expectedPlain.insert(expectedPlain.end(), p.begin(), p.end());
  EXPECT_EQ(opensslDecrypt("aes-128-cbc", kp, Bytes(block, block + 48)), expectedPlain);
  Bytes mixed(16);
  // The check value is the challenge XORed with the random part, encrypted as one block under the
  // same key.
  for (size_t i = 0; i < 16; ++i) mixed[i] = challenge[i] ^ k[i];
  EXPECT_EQ(Bytes(check, check + 16), opensslEncrypt("aes-128-ecb", kp, mixed));

  const std::string newPin = "1111112222223333";
  Bytes np(newPin.begin(), newPin.end());
  uint8_t change[32];
  // The check value from the first block now serves as the key, so the PIN change depends on the
  // verification before it. Its plaintext is the new PIN's block twice, 32 bytes; 16 digits need
  // no filling.
  ASSERT_EQ(CRYPTO_AesPinBlock(check, np.data(), np.size(), change), kCryptoOk);
  Bytes doubled = np;
  doubled.insert(doubled.end(), np.begin(), np.end());
  EXPECT_EQ(opensslDecrypt("aes-128-cbc", Bytes(check, check + 16), Bytes(change, change + 32)), doubled);

  EXPECT_EQ(CRYPTO_AesPinBlock(check, np.data(), 5, change), kCryptoBadArgument);
  plat::setRandomSourceForTest([](void*, size_t) { return false; });
  EXPECT_NE(CRYPTO_AesPinBlockEx(challenge.data(), np.data(), 6, block, check), kCryptoOk);
  plat::setRandomSourceForTest({});
}

}  // namespace
