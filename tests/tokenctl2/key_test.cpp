// Key pairs generated on the emulated card: generation (with and without
// device authentication, the short-modulus retry), key length and public
// key, a certificate pushed for the key, signatures that OpenSSL verifies,
// and decryption of blocks OpenSSL encrypted.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "openssl_helpers.h"
#include "tokenctl/key_operations.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"

using namespace tokenctl;
using namespace tokenctl2_test;

namespace {

using KeyTest = CardTest;

// Owns the OpenSSL key and frees it on scope exit, also when a failed ASSERT returns early. Keep
// one holder for each key: a copy would free it twice.
struct PublicKey {
  explicit PublicKey(const Bytes& blob) : key(publicKeyFromBlob(blob)) {}
  ~PublicKey() { EVP_PKEY_free(key); }
  EVP_PKEY* key;
};

// The buffer has room for the largest blob, 262 bytes for 2048 bits, and starts zeroed so that a
// caller can check what a shorter answer left untouched. A failure is recorded but does not stop
// the caller.
Bytes generate(int32_t keyType, int32_t* slot) {
  Bytes blob(262, 0);
  EXPECT_EQ(S_GenerateKeyPair(0, keyType, blob.data(), slot), 0);
  return blob;
}

// Signs with the card and verifies with the public key taken from the blob, so a mismatch between
// the two halves shows up here. An ASSERT in it leaves only this helper, which is why the caller
// wraps the call in ASSERT_NO_FATAL_FAILURE.
void signAndVerify(const Bytes& blob, int32_t slot) {
  // The second blob byte counts 32-bit units, so times 4 gives bytes: 0x20 gives 128 and 0x40
  // gives 256.
  const size_t k = size_t{blob[1]} * 4;
  const Bytes message = patternBytes(300, 0x21);
  const Bytes block = pkcs1Sha256Block(message, k);
  // Eight extra bytes act as a guard: they must still be 0xEE after the call, and they are cut off
  // before verifying.
  Bytes signature(k + 8, 0xEE);
  ASSERT_EQ(S_GenerateSignature(0, slot, block.data(), static_cast<int32_t>(k), signature.data()), 0);
  EXPECT_EQ(Bytes(signature.begin() + static_cast<long>(k), signature.end()), Bytes(8, 0xEE));
  signature.resize(k);
  PublicKey key(blob);
  EXPECT_TRUE(verifySha256(key.key, message, signature));
}

// Takes each key size through its whole life in one session. The passes depend on each other: the
// certificate pushed at the end of the first commits slot 0, so the second key lands in slot 1.
TEST_F(KeyTest, GenerateSignDecryptAndCommit1024And2048) {
  open({{"replyMode", "chained"}});
  login();
  for (int32_t keyType : {0x11, 0x12}) {
    SCOPED_TRACE(keyType);
    int32_t slot = -1;
    sent.clear();
    const Bytes blob = generate(keyType, &slot);
    EXPECT_EQ(sentCount(0x00, 0x84) + sentCount(0x00, 0x82), 0);  // no device authentication asked
    const int bits = keyType == 0x11 ? 1024 : 2048;
    EXPECT_EQ(slot, keyType == 0x11 ? 0 : 1);
    EXPECT_EQ(blob[1], bits / 32);
    // The first modulus byte has its top bit set, so the modulus really has the full number of
    // bits.
    EXPECT_GE(blob[2], 0x80);
    if (bits == 1024) EXPECT_EQ(Bytes(blob.begin() + 134, blob.end()), Bytes(128, 0));  // 134 bytes read

    int32_t reported = 0;
    ASSERT_EQ(S_GetKeyLength(0, slot, &reported), 0);
    EXPECT_EQ(reported, bits);
    Bytes again(262);
    ASSERT_EQ(S_GetPublicKey(0, slot, again.data()), 0);
    // The part compared is the header, the modulus and four more bytes: 128 + 6 = 134 or 256 + 6 =
    // 262.
    EXPECT_TRUE(std::equal(blob.begin(), blob.begin() + bits / 8 + 6, again.begin()));

    ASSERT_NO_FATAL_FAILURE(signAndVerify(blob, slot));

    PublicKey key(blob);
    const Bytes message = patternBytes(40, 0x66);
    const Bytes cipher = encryptPkcs1With(key.key, message);
    Bytes plain(bits / 8, 0);
    // Goes in as the capacity of the buffer and comes back as the message length, here 40.
    int32_t plainLength = static_cast<int32_t>(plain.size());
    ASSERT_EQ(S_Decrypt(0, slot, cipher.data(), bits / 8, 1, plain.data(), &plainLength), 0);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + plainLength), message);
    // The caller's capacity holds: a message longer than it is refused.
    plainLength = 39;
    EXPECT_EQ(S_Decrypt(0, slot, cipher.data(), bits / 8, 1, plain.data(), &plainLength), S_ERR_CRYPTO);
    // The plain block is not left in the library's reply buffers.
    const auto& response = controlState().response;
    const auto& raw = controlState().rawReply;
    EXPECT_EQ(std::search(response.begin(), response.end(), message.begin(), message.end()), response.end());
    // Only the first 16 message bytes are searched for, so a fragment that holds just the start of
    // the message is found too.
    EXPECT_EQ(std::search(raw.begin(), raw.end(), message.begin(), message.begin() + 16), raw.end());

    // A certificate for the key commits the slot.
    const Bytes der = patternBytes(700, static_cast<uint8_t>(slot));
    int32_t slotOut = -1;
    ASSERT_EQ(S_PushCertificate(0, slot, der.data(), 700, 0, nullptr, &slotOut), 0);
    EXPECT_EQ(state()["slots"][slot]["certLength"], 700);
  }
  // Two certificates were pushed, one in each pass, so the list's first byte is 02.
  EXPECT_EQ(state()["certList"].get<std::string>().substr(0, 2), "02");
}

// A key pair is known to the connection that made it; a later connection
// (another process) finds it on the card when the certificate for it comes:
// the public-key record holds the certificate's key and the private key is
// there. A record without its private key, or a certificate for another
// key, commits nothing.
TEST_F(KeyTest, ALaterConnectionsCertificateFindsItsKeyPairOnTheCard) {
  open();
  login();
  int32_t generatedSlot = -1;
  const Bytes blob = generate(0x11, &generatedSlot);
  ASSERT_EQ(generatedSlot, 0);
  const RsaKey issuer(1024), publicOnly(1024), stranger(1024);
  Bytes modulus = publicOnly.modulus(), exponent = publicOnly.exponent4();
  int32_t publicSlot = -1;
  ASSERT_EQ(S_StorePublicKey(0, -1, 1024, modulus.data(), exponent.data(), &publicSlot), 0);
  ASSERT_EQ(publicSlot, 1);
  auto reconnect = [&] {
    ASSERT_EQ(S_Finalize(0), 0);
    ASSERT_NO_FATAL_FAILURE(open());
  };
  auto push = [&](const Bytes& der, int32_t slot) {
    int32_t slotOut = -1;
    EXPECT_EQ(S_PushCertificate(0, slot, der.data(), static_cast<int32_t>(der.size()), 0, nullptr, &slotOut), 0);
    return slotOut;
  };
  ASSERT_NO_FATAL_FAILURE(reconnect());

  PublicKey generated(blob);
  const Bytes first = certificateFor(generated.key, issuer.key, "generated");
  EXPECT_EQ(push(first, -1), 0);
  EXPECT_EQ(state()["slots"][0]["certLength"], first.size());
  EXPECT_EQ(state()["certList"].get<std::string>().substr(0, 2), "01");

  // Its certificate renewed by yet another connection: the committed pair
  // takes it at once.
  ASSERT_NO_FATAL_FAILURE(reconnect());
  const Bytes renewed = certificateFor(generated.key, issuer.key, "generated, renewed");
  ASSERT_NE(renewed.size(), first.size());
  EXPECT_EQ(push(renewed, 0), 0);
  EXPECT_EQ(state()["slots"][0]["certLength"], renewed.size());

  for (const Bytes& der : {certificateFor(publicOnly.key, issuer.key, "public key only"),
                           certificateFor(stranger.key, issuer.key, "not on the card")}) {
    ASSERT_NO_FATAL_FAILURE(reconnect());
    push(der, -1);
    EXPECT_EQ(state()["certList"].get<std::string>().substr(0, 2), "01");
    for (int i = 1; i < 7; ++i) EXPECT_EQ(state()["slots"][i]["certLength"], 0) << i;
  }
}

// The card is told how many short moduli to hand out. With 2, the third generation succeeds; with
// 100, the library must give up at its own limit.
TEST_F(KeyTest, ShortModulusIsGeneratedAgainABoundedNumberOfTimes) {
  open();
  ASSERT_TRUE(control({{"cmd", "short-modulus"}, {"count", 2}}).contains("ok"));
  int32_t slot = -1;
  const Bytes blob = generate(0x11, &slot);
  // Two short results and the good one: 2 + 1 = 3 generation commands.
  EXPECT_EQ(sentCount(0x90, 0x46), 3);
  EXPECT_GE(blob[2], 0x80);
  EXPECT_EQ(slot, 0);

  sent.clear();
  ASSERT_TRUE(control({{"cmd", "short-modulus"}, {"count", 100}}).contains("ok"));
  Bytes other(262);
  EXPECT_EQ(S_GenerateKeyPair(0, 0x11, other.data(), &slot), S_ERR_FAILED);
  EXPECT_EQ(sentCount(0x90, 0x46), kMaxKeyGenerations);
  // Only the first, successful generation holds a reservation.
  EXPECT_EQ(reservedKeySlots().count, 1);
}

// Each call has one wrong argument: 200 and 100 are not modulus lengths, 7 and 9 are past the last
// slot, 16 is past the last token number. The new-slot value -1 is refused for decryption, which
// needs an existing key.
TEST_F(KeyTest, ArgumentsAreCheckedBeforeAnyApdu) {
  open();
  Bytes block(256, 1), out(262);
  int32_t outLength = 256, bits = 0;
  EXPECT_EQ(S_GenerateSignature(0, 0, block.data(), 200, out.data()), S_ERR_BAD_LENGTH);
  EXPECT_EQ(S_GenerateSignature(0, 7, block.data(), 128, out.data()), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_GenerateSignature(16, 0, block.data(), 128, out.data()), S_ERR_BAD_TOKEN);
  EXPECT_EQ(S_Decrypt(0, 0, block.data(), 128, 0, out.data(), &outLength), S_ERR_BAD_ARGUMENT);
  EXPECT_EQ(S_Decrypt(0, 0, block.data(), 100, 1, out.data(), &outLength), S_ERR_BAD_ARGUMENT);
  EXPECT_EQ(S_Decrypt(0, -1, block.data(), 128, 1, out.data(), &outLength), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_GetKeyLength(0, 9, &bits), S_ERR_BAD_KEY_SLOT);
  EXPECT_EQ(S_GenerateKeyPair(0, 0x11, nullptr, &outLength), S_ERR_BAD_ARGUMENT);
  EXPECT_TRUE(sent.empty());
  // An empty slot: no public-key record, length 0.
  EXPECT_EQ(S_GetKeyLength(0, 3, &bits), 0);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(S_GetPublicKey(0, 3, out.data()), S_ERR_BAD_KEY_SLOT);
}

TEST_F(KeyTest, ASignatureReplyLongerThanTheBlockIsNotCopied) {
  open({{"replyMode", "direct"}});
  login();
  int32_t slot = -1;
  generate(0x11, &slot);
  // The false answer has 130 data bytes and a good status 9000, so its length is the only sign
  // that it does not fit the 128-byte block.
  rewrite = [](const Bytes& apdu, const Bytes& reply) {
    if (apdu[0] != 0x90 || apdu[1] != 0x2E) return reply;
    Bytes longer(130, 0x77);
    longer.push_back(0x90), longer.push_back(0x00);
    return longer;
  };
  Bytes block(128, 0x01), out(140, 0xEE);
  block[0] = 0;
  EXPECT_EQ(S_GenerateSignature(0, slot, block.data(), 128, out.data()), S_ERR_STATUS_WORD);
  // The buffer could have held all 130 bytes, so a copy made before the length check would show
  // here.
  EXPECT_EQ(out, Bytes(140, 0xEE));
}

// A decryption reply that does not unpad to a message, whatever its shape,
// is 0xFA0 with out, *outLength and the library's reply buffers left clean.
TEST_F(KeyTest, DecryptionRepliesThatAreNotAPaddedBlockOfTheKeyLength) {
  open({{"replyMode", "direct"}});
  int32_t slot = -1;
  generate(0x11, &slot);
  const Bytes message = patternBytes(40, 0x52);
  // For k = 128 the head is 128 - 40 = 88 bytes: 00 02, 85 bytes of 6D and the closing 00. The 40
  // message bytes then fill the block exactly.
  auto padded = [&](size_t k) {  // 00 02, non-zero bytes, 00, message
    Bytes block(k - message.size(), 0x6D);
    block[0] = 0x00, block[1] = 0x02, block.back() = 0x00;
    block.insert(block.end(), message.begin(), message.end());
    return block;
  };
  const Bytes valid = padded(128);
  Bytes zeroInPadding = valid;
  // PKCS#1 asks for at least eight non-zero padding bytes, here at indexes 2 to 9. A zero at 9
  // ends the padding after seven.
  zeroInPadding[9] = 0x00;
  struct Case {
    const char* what;
    Bytes reply;
    S_RESULT expected;
  } cases[] = {
      {"a padded block", valid, S_SUCCESS},
      {"the block without its leading zero byte", Bytes(valid.begin() + 1, valid.end()), S_ERR_CRYPTO},
      {"a padded block of the other key length", padded(256), S_ERR_CRYPTO},
      {"two bytes more than the block", [&] { Bytes b = valid; b.insert(b.end(), {1, 2}); return b; }(), S_ERR_CRYPTO},
      {"no data", Bytes{}, S_ERR_CRYPTO},
      {"a zero byte inside the eight padding bytes", zeroInPadding, S_ERR_CRYPTO},
  };
  // Each row replaces the answer to the private-key command, so what the input block holds does
  // not matter. The valid row comes first and shows that the replacement reaches the unpadding;
  // without it the refusals could have another cause.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rewrite = [&c](const Bytes& apdu, const Bytes& reply) {
      if (apdu[0] != 0x90 || apdu[1] != 0x2E) return reply;
      Bytes answer = c.reply;
      answer.insert(answer.end(), {0x90, 0x00});
      return answer;
    };
    Bytes in(128, 0x01), out(128, 0xEE);
    int32_t outLength = 128;
    ASSERT_EQ(S_Decrypt(0, slot, in.data(), 128, 1, out.data(), &outLength), c.expected);
    if (c.expected == S_SUCCESS) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + outLength), message);
      continue;
    }
    // On refusal the output keeps its fill and the length keeps the capacity passed in, so the
    // caller learns nothing from either.
    EXPECT_EQ(out, Bytes(128, 0xEE));
    EXPECT_EQ(outLength, 128);
    const auto& response = controlState().response;
    EXPECT_EQ(std::search(response.begin(), response.end(), message.begin(), message.end()), response.end());
  }
}

// S_GetKeyLength: a public-key header the token will not hand out means no
// key (0 bits, success); no answer at all is an error, not "no key".
TEST_F(KeyTest, KeyLengthWhenTheHeaderCannotBeRead) {
  // A real 2048-bit key is in the slot for every row, so a length of 0 comes from the replaced
  // answer and not from an empty slot.
  open();
  int32_t slot = -1;
  generate(0x12, &slot);
  struct Case {
    const char* what;
    uint8_t ins;  // the command whose answer is replaced, 0: none
    const char* status;
    bool transportFails;
    S_RESULT expected;
    int32_t bits;
  } cases[] = {
      {"a readable header", 0, "", false, S_SUCCESS, 2048},
      {"SELECT refused", 0xA4, "6A82", false, S_SUCCESS, 0},
      {"READ BINARY past the end", 0xB0, "6B00", false, S_SUCCESS, 0},
      {"READ BINARY not allowed", 0xB0, "6982", false, S_SUCCESS, 0},
      {"no answer from the device", 0, "", true, S_ERR_TRANSPORT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Matches on the instruction alone, so each SELECT or READ BINARY the call makes gets the
    // row's status.
    rewrite = [&c](const Bytes& apdu, const Bytes& reply) {
      return c.ins != 0 && apdu[1] == c.ins ? hexBytes(c.status) : reply;
    };
    tokenctl_test::currentFakeDevice()->failTransport = c.transportFails;
    // Starts at -1 so that a 0 afterwards proves the output was written, also when the transport
    // fails.
    int32_t bits = -1;
    // EXPECT rather than ASSERT, so that a mismatch still reaches the line that turns the
    // transport failure off.
    EXPECT_EQ(S_GetKeyLength(0, slot, &bits), c.expected);
    EXPECT_EQ(bits, c.bits);
    tokenctl_test::currentFakeDevice()->failTransport = false;
  }
}

// There is no login here: generating the key works without the PIN, and only using it to sign is
// refused.
TEST_F(KeyTest, SigningNeedsTheVerifiedPin) {
  open();
  int32_t slot = -1;
  generate(0x11, &slot);
  Bytes block(128, 0x01), out(128);
  block[0] = 0;
  EXPECT_EQ(S_GenerateSignature(0, slot, block.data(), 128, out.data()), S_ERR_NOT_AUTHORISED);
}

}  // namespace
