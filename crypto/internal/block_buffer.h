// The message buffering shared by the block-wise hash cores: fill the
// partial block, compress whole blocks straight from the input, keep the
// tail. `compress(data, blocks)` consumes consecutive full blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

template <size_t BlockSize, typename Compress>
void absorb(uint8_t (&block)[BlockSize], uint32_t& fill, const uint8_t* data, size_t length,
            Compress&& compress) {
  if (fill != 0) {
    size_t take = BlockSize - fill;
    if (take > length) take = length;
    std::memcpy(block + fill, data, take);
    fill += uint32_t(take);
    data += take;
    length -= take;
    if (fill < BlockSize) return;
    compress(block, 1);
    fill = 0;
  }
  if (length >= BlockSize) {
    size_t blocks = length / BlockSize;
    compress(data, blocks);
    data += blocks * BlockSize;
    length -= blocks * BlockSize;
  }
  if (length != 0) {
    std::memcpy(block, data, length);
    fill = uint32_t(length);
  }
}

// Appends 0x80 and zeros so that `lengthBytes` remain before the block end,
// compressing an extra block when the fill is already past that point.
template <size_t BlockSize, typename Compress>
void padToLength(uint8_t (&block)[BlockSize], uint32_t fill, size_t lengthBytes, Compress&& compress) {
  block[fill++] = 0x80;
  if (fill > BlockSize - lengthBytes) {
    std::memset(block + fill, 0, BlockSize - fill);
    compress(block, 1);
    fill = 0;
  }
  std::memset(block + fill, 0, BlockSize - lengthBytes - fill);
}

}  // namespace qv
