// A signature made by the emulated token through LumoraControl.so verifies
// with the openssl command-line tool.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "control_exports.h"
#include "openssl_helpers.h"
#include "platform/settings.h"
#include "tests/support/emulator_fixture.h"

using namespace tokenctl2_test;

namespace {

// The stream closes when the function returns, so the file is complete before another process
// opens it.
void writeFile(const std::filesystem::path& path, const void* data, size_t length) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
}

TEST(TokenSignature, VerifiesWithOpensslPkeyutl) {
  lumora::test::EmulatorFixture emu;
  tokenctl_test::ControlLibrary lib(LOGIN_DOUBLE, "pkeyutl");
  SecondHalf s(lib);
  std::vector<char> names(256);
  int32_t length = 256;
  ASSERT_EQ(lib.GetTokenList(names.data(), &length), 0);
  ASSERT_EQ(lib.OpenSession(static_cast<int32_t>(0x80000000u)), 0);
  const std::string& pin = plat::settings().resetPin;
  ASSERT_EQ(s.Login(0, reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int32_t>(pin.size())), 0);
  // Room for a 2048-bit key: 2 header bytes, 256 of modulus and 4 of exponent.
  Bytes blob(262);
  int32_t slot = -1;
  ASSERT_EQ(s.GenerateKeyPair(0, 0x12, blob.data(), &slot), 0);
  const Bytes message = patternBytes(123, 0x42);
  // The padding is built here, so the token gets a full 256-byte block and applies just the
  // private-key operation.
  const Bytes block = pkcs1Sha256Block(message, 256);
  Bytes signature(256);
  ASSERT_EQ(s.GenerateSignature(0, slot, block.data(), 256, signature.data()), 0);
  EXPECT_EQ(lib.Finalize(0), 0);

  const auto dir = std::filesystem::path(emu.directory()) / "pkeyutl";
  std::filesystem::create_directories(dir);
  EVP_PKEY* key = publicKeyFromBlob(blob);
  ASSERT_NE(key, nullptr);
  BIO* bio = BIO_new_file((dir / "public.pem").c_str(), "w");
  PEM_write_bio_PUBKEY(bio, key);
  // Freeing the BIO closes the file and writes out what is still buffered, which must happen
  // before the tool reads it.
  BIO_free(bio);
  EVP_PKEY_free(key);
  unsigned char digest[32];
  unsigned int digestLength = 0;
  // pkeyutl takes the digest, not the message; the digest:sha256 option makes it expect the same
  // padding that the signed block carries.
  EVP_Digest(message.data(), message.size(), digest, &digestLength, EVP_sha256(), nullptr);
  writeFile(dir / "digest.bin", digest, digestLength);
  writeFile(dir / "signature.bin", signature.data(), signature.size());

  const std::string command = "cd '" + dir.string() +
                              "' && openssl pkeyutl -verify -pubin -inkey public.pem -in digest.bin "
                              "-sigfile signature.bin -pkeyopt digest:sha256 > verify.txt 2>&1";
  // The cd happens in the child shell, so the test's own working directory stays put. The status
  // is zero only if both cd and openssl succeed.
  const int status = std::system(command.c_str());
  std::ifstream result(dir / "verify.txt");
  const std::string text((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << text;
  // The tool's output, errors included, is attached to both checks so that a failure explains
  // itself.
  EXPECT_NE(text.find("Signature Verified Successfully"), std::string::npos) << text;
}

}  // namespace
