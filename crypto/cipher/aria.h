// ARIA (RFC 5794): 128-bit block, 128/192/256-bit keys, 12/14/16 rounds.
#pragma once
#include <cstdint>

extern "C" {

struct QVAriaSchedule {
  int32_t rounds;     // 12, 14 or 16
  int32_t keyLength;  // 16, 24 or 32
  uint8_t roundKeys[17][16];
  uint32_t roundWords[17][4];  // the same keys as big-endian words
  uint8_t groupedKeys[17][32];  // the GFNI rounds' form of the keys (filled only where they run)
};

// The key length chooses the variant (16..23 bytes ARIA-128, 24..31 ARIA-192,
// 32 or more ARIA-256); below 16 bytes: 403. direction 1 builds the
// decryption schedule.
int32_t QVAria_SetKey(void* schedule, const uint8_t* key, int32_t keyLength, int32_t direction);
// One 16-byte block through the given schedule (encrypts or decrypts by it).
int32_t QVAria_ProcessBlock(uint8_t* out, const uint8_t* in, const void* schedule, int32_t direction);
// `count` independent blocks (ECB, CBC decryption); out may equal in.
int32_t QVAria_ProcessBlocks(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule, int32_t direction);
// CBC encryption of `count` blocks through an encryption schedule; iv is the
// chaining value in and out.
int32_t QVAria_CbcEncrypt(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule, uint8_t* iv);

// Key-setup helpers: the diffusion layer on 16 bytes (in place allowed), and
// out = a XOR (b rotated right by `bits`) on 128-bit big-endian values.
void QVAria_Diffuse(uint8_t out[16], const uint8_t in[16]);
void QVAria_RotateXor(uint8_t out[16], const uint8_t a[16], const uint8_t b[16], int bits);

}
