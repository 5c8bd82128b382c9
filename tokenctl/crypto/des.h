// DES as FIPS 46-3 defines it, computed bit by bit from its tables (the
// parity bits of the key are ignored), and two-key triple DES in
// encrypt-decrypt-encrypt form. The library's own code: the chunk cipher
// and the device-authentication cipher of tokens with cipher id 0x10.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tokenctl::crypto {

constexpr size_t kDesBlock = 8;

// The sixteen 48-bit round keys of one DES key, one bit per byte.
class DesKeySchedule {
 public:
  explicit DesKeySchedule(const uint8_t key[8]);
  ~DesKeySchedule();
  DesKeySchedule(const DesKeySchedule&) = delete;
  DesKeySchedule& operator=(const DesKeySchedule&) = delete;

  void encrypt(const uint8_t in[8], uint8_t out[8]) const { run(in, out, false); }
  void decrypt(const uint8_t in[8], uint8_t out[8]) const { run(in, out, true); }

 private:
  void run(const uint8_t in[8], uint8_t out[8], bool decrypt) const;
  std::array<std::array<uint8_t, 48>, 16> roundKeys_{};
};

// E(K1, D(K2, E(K1, x))) with K1 the first and K2 the last 8 bytes of the
// 16-byte key.
class TripleDes {
 public:
  explicit TripleDes(const uint8_t key[16]) : k1_(key), k2_(key + 8) {}
  void encrypt(const uint8_t in[8], uint8_t out[8]) const;

 private:
  DesKeySchedule k1_;
  DesKeySchedule k2_;
};

}  // namespace tokenctl::crypto
