// The directory reply as the library takes it: exactly 84 bytes with a MAC
// that holds, blocks decrypted on their own, stored at the shared block's
// offsets; key indexes and finger ids as the directory codes them. Replies
// are built with OpenSSL, apart from the library's own cipher code.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

#include "userapi/directory.h"
#include "userapi/shared_state.h"

namespace {

using userapi::Block;
using userapi::Directory;

// Encrypts with an all-zero IV, which ECB ignores and CBC starts from. Padding is off, so length
// must be a multiple of 16 and the output is as long as the input. The 16 spare bytes in out are
// room for the cipher calls; the final resize cuts the vector to what they produced.
std::vector<uint8_t> opensslAes(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* in, size_t length) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const uint8_t iv[16] = {};
  std::vector<uint8_t> out(length + 16);
  int n = 0, tail = 0;
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv);
  // OpenSSL pads by default. With padding left on, the 80-byte directory would become 96 bytes and
  // the reply 100 instead of 84.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, in, static_cast<int>(length));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// What the token sends for `plain`: ECB blocks and the CBC-MAC's first 4 bytes.
std::vector<uint8_t> tokenReply(const Directory& plain, const Block& key, const uint8_t* challenge) {
  std::vector<uint8_t> reply = opensslAes(EVP_aes_128_ecb(), key.data(), plain.data(), plain.size());
  // The MAC runs over the challenge first and then the encrypted blocks, not the plaintext: 16 +
  // 80 = 96 bytes, which needs no padding either.
  std::vector<uint8_t> macInput(challenge, challenge + 16);
  macInput.insert(macInput.end(), reply.begin(), reply.end());
  const std::vector<uint8_t> chained = opensslAes(EVP_aes_128_cbc(), key.data(), macInput.data(), macInput.size());
  // The last CBC block starts 16 bytes before the end and depends on every byte before it. Its
  // first four bytes go behind the 80 encrypted ones, giving 84.
  reply.insert(reply.end(), chained.end() - 16, chained.end() - 12);
  return reply;
}

// Lays out a 16-byte business entry, three 20-byte person entries at 16, 36 and 56, and four
// trailing bytes at 76. The parameter changes the business status alone, so a test can have an
// absent business entry with persons still filled in.
Directory sampleDirectory(uint8_t businessStatus = 'O') {
  Directory d{};
  // The filler is the character '0' (48), not a zero byte, so a finger place left untouched reads
  // 48.
  std::memset(d.data(), '0', d.size());
  d[0] = businessStatus;
  std::memcpy(d.data() + 1, "1234567890", 10);
  d[11] = 2;
  d[12] = 3;
  for (int person = 0; person < 3; ++person) {
    uint8_t* e = d.data() + 16 + 20 * person;
    e[0] = person == 2 ? 'X' : 'O';
    std::memcpy(e + 1, "8001011234567", 13);
    // Key indexes are raw numbers, not digits: persons 0, 1 and 2 get the pairs 0/3, 1/4 and 2/5.
    e[14] = static_cast<uint8_t>(person);
    e[15] = static_cast<uint8_t>(person + 3);
  }
  // A person entry has finger places at its bytes 16 and 17. Persons 0 and 1 use different ones,
  // so a lookup that reads only one place misses a finger.
  d[16 + 16] = 5;       // person 0 holds finger slot 5
  d[36 + 17] = 7;       // person 1 holds slot 7
  d[56 + 16] = 9;       // person 2 is not present, slot 9 counts for nobody
  d[76] = 0xAA;         // dropped by the reader
  return d;
}

const Block kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
const uint8_t kChallenge[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

TEST(UserApiDirectoryReply, OpensOnlyAWholeReplyWithItsMac) {
  const Directory plain = sampleDirectory();
  const std::vector<uint8_t> good = tokenReply(plain, kKey, kChallenge);
  ASSERT_EQ(good.size(), 84u);
  const auto opened = userapi::openDirectoryReply(good.data(), good.size(), kKey, kChallenge);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plain);

  // Each reply here differs from the good one in its length or in a single bit, so each refusal
  // has one cause.
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
  };
  std::vector<Case> bad;
  bad.push_back({"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  bad.push_back({"one byte more", longer});
  bad.push_back({"empty", {}});
  // Bit numbers across the reply: 0 is in byte 0, 323 is bit 3 of byte 40, 640 opens the MAC at
  // byte 80 and 671 is the top bit of byte 83, the last. Both the encrypted part and the MAC are
  // covered at their edges.
  for (size_t bit : {0u, 8u * 40 + 3, 8u * 80, 8u * 83 + 7}) {
    std::vector<uint8_t> flipped = good;
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    bad.push_back({"one bit changed", flipped});
  }
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(userapi::openDirectoryReply(c.reply.data(), c.reply.size(), kKey, kChallenge));
  }
  // Another challenge (the MAC covers it) or another key.
  uint8_t otherChallenge[16];
  std::memcpy(otherChallenge, kChallenge, 16);
  otherChallenge[15] ^= 1;
  EXPECT_FALSE(userapi::openDirectoryReply(good.data(), good.size(), kKey, otherChallenge));
  Block otherKey = kKey;
  otherKey[0] ^= 0x80;
  EXPECT_FALSE(userapi::openDirectoryReply(good.data(), good.size(), otherKey, kChallenge));
}

// The -1 values come from initialise, which therefore has to run before the store; finding them
// afterwards shows that the store wrote no further than its entries.
TEST(UserApiDirectoryStore, EntriesLandAtTheSharedOffsets) {
  std::array<uint8_t, userapi::state::kSize> block{};
  userapi::StateBytes bytes(block.data());
  bytes.initialise();
  const Directory plain = sampleDirectory();
  userapi::storeDirectory(bytes, plain);
  EXPECT_EQ(0, std::memcmp(block.data() + 60, plain.data(), 16)) << "business entry at 60";
  EXPECT_EQ(0, std::memcmp(block.data(), plain.data() + 16, 60)) << "person entries at 0";
  EXPECT_EQ(bytes.int32(userapi::state::kCurrentUser), -1) << "the four dropped bytes reach nothing";
  EXPECT_EQ(bytes.int32(userapi::state::kOpenHandle), -1);
  EXPECT_EQ(bytes.int32(userapi::state::kSpare), -1);

  struct FingerCase {
    uint8_t slot;
    int person;
  };
  // Slot 0 stands in no finger place, but it is person 0's first key index, so a lookup that
  // strays into the key bytes would wrongly find somebody. '0' is the filler of the unused places
  // and must match nobody.
  for (const FingerCase& c : {FingerCase{5, 0}, FingerCase{7, 1}, FingerCase{9, -1}, FingerCase{0, -1},
                              FingerCase{'0', -1}}) {
    SCOPED_TRACE(static_cast<int>(c.slot));
    EXPECT_EQ(userapi::personForFinger(bytes, c.slot), c.person);
  }
}

// Persons 0 and 1 still carry 'O' and finger slots in the input, yet nothing of them may survive:
// the business status decides for the whole directory.
TEST(UserApiDirectoryStore, WithoutAPresentBusinessEntryTheDirectoryIsEmpty) {
  for (uint8_t status : {uint8_t('X'), uint8_t('0'), uint8_t(0)}) {
    SCOPED_TRACE(static_cast<int>(status));
    std::array<uint8_t, userapi::state::kSize> block{};
    userapi::StateBytes bytes(block.data());
    bytes.initialise();
    userapi::storeDirectory(bytes, sampleDirectory(status));
    for (size_t i = 0; i < 76; ++i) {
      // Entries start at 0, 20, 40 and 60 in the shared block, and the first byte of each is its
      // status.
      const bool statusByte = i == 0 || i == 20 || i == 40 || i == 60;
      EXPECT_EQ(block[i], statusByte ? 'X' : '0') << "byte " << i;
    }
    EXPECT_EQ(userapi::personForFinger(bytes, 5), -1);
  }
}

TEST(UserApiDirectoryKeys, IndexesOutsideTheTokensSlotsAreNoKey) {
  struct Case {
    uint8_t byte;
    int slot;
  };
  // 6 is the last valid index and 7 the first outside. The characters '0' and '1' are 48 and 49,
  // so they must not be taken for slots 0 and 1.
  for (const Case& c : {Case{0, 0}, Case{6, 6}, Case{7, -1}, Case{'0', -1}, Case{'1', -1}, Case{0xFF, -1}}) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(userapi::directoryKeySlot(c.byte), c.slot);
  }
}

}  // namespace
