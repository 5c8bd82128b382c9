// A signature made by the (emulated) token verifies with the openssl
// command-line tool.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "card_fixture.h"
#include "openssl_helpers.h"

using namespace tokenctl2_test;

namespace {

using PkeyutlTest = CardTest;

void writeFile(const std::filesystem::path& path, const void* data, size_t length) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
}

TEST_F(PkeyutlTest, TokenSignatureVerifiesWithOpensslPkeyutl) {
  open();
  login();
  Bytes blob(262);
  int32_t slot = -1;
  ASSERT_EQ(S_GenerateKeyPair(0, 0x11, blob.data(), &slot), 0);
  const Bytes message = patternBytes(123, 0x42);
  const Bytes block = pkcs1Sha256Block(message, 128);
  Bytes signature(128);
  ASSERT_EQ(S_GenerateSignature(0, slot, block.data(), 128, signature.data()), 0);

  const auto dir = std::filesystem::temp_directory_path() / ("tokenctl2-pkeyutl-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  EVP_PKEY* key = publicKeyFromBlob(blob);
  ASSERT_NE(key, nullptr);
  BIO* bio = BIO_new_file((dir / "public.pem").c_str(), "w");
  PEM_write_bio_PUBKEY(bio, key);
  BIO_free(bio);
  EVP_PKEY_free(key);
  unsigned char digest[32];
  unsigned int digestLength = 0;
  EVP_Digest(message.data(), message.size(), digest, &digestLength, EVP_sha256(), nullptr);
  writeFile(dir / "digest.bin", digest, digestLength);
  writeFile(dir / "signature.bin", signature.data(), signature.size());

  const std::string command = "cd '" + dir.string() +
                              "' && openssl pkeyutl -verify -pubin -inkey public.pem -in digest.bin "
                              "-sigfile signature.bin -pkeyopt digest:sha256 > verify.txt 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream result(dir / "verify.txt");
  const std::string text((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Signature Verified Successfully"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
