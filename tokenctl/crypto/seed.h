// SEED (RFC 4269), encryption only: the chunk cipher and the
// device-authentication cipher of tokens with cipher id 0x20. The library's
// own code.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tokenctl::crypto {

constexpr size_t kSeedBlock = 16;

class Seed {
 public:
  explicit Seed(const uint8_t key[16]);
  ~Seed();
  Seed(const Seed&) = delete;
  Seed& operator=(const Seed&) = delete;

  void encrypt(const uint8_t in[16], uint8_t out[16]) const;

 private:
  std::array<uint32_t, 32> roundKeys_{};  // K(i,0), K(i,1) of rounds 1..16
};

}  // namespace tokenctl::crypto
