// SEED (RFC 4269): 128-bit block, 128-bit key, 16-round Feistel network.
#pragma once
#include <cstdint>

extern "C" {

// 16 rounds x two 32-bit round keys, in encryption order or, for the
// decryption schedule, in reverse round order.
struct QVSeedSchedule {
  uint32_t roundKeys[32];
};

// Always reads 16 key bytes; keyLength is accepted for the registry's
// signature only. direction 1 builds the decryption schedule.
int32_t QVSeed_SetKey(void* schedule, const uint8_t* key, int32_t keyLength, int32_t direction);
// One 16-byte block through the given schedule (encrypts or decrypts by it).
int32_t QVSeed_ProcessBlock(uint8_t* out, const uint8_t* in, const void* schedule, int32_t direction);
// `count` independent blocks (ECB, CBC decryption), two at a time so that
// their rounds overlap; out may equal in.
int32_t QVSeed_ProcessBlocks(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule, int32_t direction);
// CBC encryption of `count` blocks through an encryption schedule; iv is the
// chaining value in and out.
int32_t QVSeed_CbcEncrypt(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule, uint8_t* iv);

}
