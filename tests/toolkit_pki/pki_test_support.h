// What the PKI service tests share: a private temp folder for the openssl
// command's files, the command's output, and byte strings that clear
// themselves.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/binary.h"

namespace pkitest {

using Bytes = std::vector<uint8_t>;

// A folder of its own below /tmp, removed with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/toolkit-pki-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Bytes read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// Runs a shell command; its standard output, or "" with a test failure when
// it exits with another status than 0.
inline std::string output(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string text;
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  EXPECT_EQ(status, 0) << command << "\n" << text;
  return status == 0 ? text : std::string();
}

// A QVBinary holding a copy of bytes, or filled by the code under test;
// cleared with the object.
struct Binary {
  QVBinary b{};
  Binary() = default;
  explicit Binary(const Bytes& bytes) { QVBinary_Set(&b, bytes.data(), int32_t(bytes.size())); }
  explicit Binary(const std::string& text) : Binary(Bytes(text.begin(), text.end())) {}
  Binary(const Binary&) = delete;
  Binary& operator=(const Binary&) = delete;
  ~Binary() { QVBinary_Clear(&b); }
  Bytes bytes() const { return b.data != nullptr ? Bytes(b.data, b.data + b.length) : Bytes{}; }
};

}  // namespace pkitest
