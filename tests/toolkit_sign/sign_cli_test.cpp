// RSA signatures made through QVSign_Sign verify with `openssl pkeyutl
// -verify`, for every RSA family of the table.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/toolkit_sign/sign_support.h"

namespace {

using namespace sign_test;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the openssl command reads it.
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SignWithOpenSslCommand, RsaSignaturesVerify) {
  toolkit_test::startToolkit();
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/toolkit-sign-cli-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string base(dir);
  const Bytes data = toolkit_test::hex("5369676e6564206279207468652051565369676e20415049");
  int checked = 0;
  for (const Family& f : families()) {
    // KCDSA entries have no openssl digest name and no RSA key to export.
    if (f.scheme == QV_SIGN_KCDSA) continue;
    SCOPED_TRACE(f.name);
    KeyPair kp;
    ASSERT_NO_FATAL_FAILURE(load(f, kp));
    const QVSignParams p = kp.params(f, &kp.priv);
    Bytes sig(600);
    int32_t length = int32_t(sig.size());
    ASSERT_EQ(0, QVSign_Sign(sig.data(), &length, data.data(), int32_t(data.size()), &p));
    sig.resize(size_t(length));

    FILE* pem = std::fopen((base + "/pub.pem").c_str(), "w");
    ASSERT_NE(nullptr, pem);
    ASSERT_EQ(1, PEM_write_PUBKEY(pem, kp.rsa->pkey.get()));
    // Closing flushes the PEM text, which the command would otherwise find missing or incomplete.
    std::fclose(pem);
    writeFile(base + "/sig", sig);
    // pkeyutl takes the digest and not the message. Hashing with OpenSSL here means that the hash
    // inside QVSign_Sign is checked too.
    writeFile(base + "/digest", toolkit_test::opensslDigest(f.opensslDigest, data));
    std::string command = "openssl pkeyutl -verify -pubin -inkey " + base + "/pub.pem -in " + base +
                          "/digest -sigfile " + base + "/sig -pkeyopt digest:" + f.opensslDigest;
    if (f.scheme == QV_SIGN_RSA_PSS) {
      // The mask hash is named separately because it can differ from the data's hash, as in the
      // SHA-1 family with MGF1 SHA-256.
      const char* mgf = f.mgfHash == QV_HASH_SHA1 ? "sha1" : f.mgfHash == QV_HASH_SHA256 ? "sha256" : "sha512";
      command += std::string(" -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:") +
                 std::to_string(f.saltLength) + " -pkeyopt rsa_mgf1_md:" + mgf;
    }
    command += " > " + base + "/out 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << command << "\n" << readText(base + "/out");
    EXPECT_NE(std::string::npos, readText(base + "/out").find("Signature Verified Successfully"));
    ++checked;
  }
  // Four v1.5 and three PSS families; a loop that skipped too much would otherwise pass unnoticed.
  // Adding an RSA family changes this number.
  EXPECT_EQ(7, checked);
  // rmdir removes only an empty directory, so the files go first.
  for (const char* name : {"/pub.pem", "/sig", "/digest", "/out"}) std::remove((base + name).c_str());
  rmdir(dir);
}

}  // namespace
