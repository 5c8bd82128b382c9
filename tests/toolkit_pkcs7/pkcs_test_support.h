// Shared by the PKCS#7 and PKCS#12 tests: the openssl fixtures, a private
// temporary folder per test, and owned decoded certificates.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "service/x509/certificate.h"
#include "tests/toolkit_asn1/asn1_test_support.h"
#include "tests/toolkit_x509/fixture_support.h"

namespace pkcstest {

using asn1test::Binary;
using asn1test::Bytes;
using x509test::fixturePath;
using x509test::readFile;
using x509test::run;

inline Bytes fixture(const std::string& name) {
  Bytes bytes = readFile(fixturePath(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// A folder of this test's own, removed with it.
struct TempDir {
  std::string path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-pkcs-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    EXPECT_FALSE(path.empty());
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A certificate decoded into a cell of its own.
struct DecodedCertificate {
  QVCertificate* cell = nullptr;
  explicit DecodedCertificate(const Bytes& der) {
    QVBinary in{const_cast<uint8_t*>(der.data()), int32_t(der.size())};
    EXPECT_EQ(QVX509_DecodeCertificate(&cell, &in), QV_X509_OK);
  }
  DecodedCertificate(const DecodedCertificate&) = delete;
  DecodedCertificate& operator=(const DecodedCertificate&) = delete;
  ~DecodedCertificate() { QVX509_FreeCertificate(&cell); }
};

inline QVBinary view(const Bytes& bytes) { return QVBinary{const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size())}; }

}  // namespace pkcstest
