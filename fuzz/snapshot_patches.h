// The snapshot fuzzer's input: short patches laid on a zeroed full-size
// image, so the counts and lengths at the far ends of a record are reached
// from a few bytes. Each patch is
//   u8 record, u8 slot (0..31 an attribute, 32 the inUse/count tail),
//   u16 offset (little-endian) inside the slot, u8 length, the bytes;
// a record byte of 0xFF ends the first image: the patches after it change
// that image into the second one a later copy-in sees.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "object/object.h"

namespace snapfuzz {

constexpr uint8_t kNextImage = 0xFF;

inline size_t slotOffset(uint8_t record, uint8_t slot, uint16_t offset) {
  return static_cast<size_t>(record % qeln::object::kObjectCount) * qeln::object::kObjectStructSize +
         static_cast<size_t>(slot % (qeln::object::kMaxAttributes + 1)) * qeln::object::kAttrStructSize + offset;
}

// Applies patches from `data` to `image` up to the end or the next-image
// mark; returns where it stopped (past the mark).
inline size_t applyPatches(const uint8_t* data, size_t size, size_t at, uint8_t* image) {
  while (at + 5 <= size) {
    const uint8_t record = data[at];
    if (record == kNextImage) return at + 1;
    const size_t offset = slotOffset(record, data[at + 1], static_cast<uint16_t>(data[at + 2] | data[at + 3] << 8));
    size_t length = data[at + 4];
    at += 5;
    if (length > size - at) length = size - at;
    for (size_t i = 0; i < length && offset + i < qeln::object::kSnapshotSize; ++i) image[offset + i] = data[at + i];
    at += length;
  }
  return size;
}

// The patches that rebuild `image` from zero: every non-zero run, slot by slot.
inline std::vector<uint8_t> patchesOf(const uint8_t* image) {
  std::vector<uint8_t> out;
  for (int n = 0; n < qeln::object::kObjectCount; ++n) {
    for (int slot = 0; slot <= qeln::object::kMaxAttributes; ++slot) {
      const size_t base = slotOffset(static_cast<uint8_t>(n), static_cast<uint8_t>(slot), 0);
      const size_t end = slot < qeln::object::kMaxAttributes ? qeln::object::kAttrStructSize : 8;
      for (size_t i = 0; i < end;) {
        if (image[base + i] == 0) {
          ++i;
          continue;
        }
        size_t run = 0;
        while (i + run < end && run < 255 && image[base + i + run] != 0) ++run;
        out.insert(out.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(slot), static_cast<uint8_t>(i),
                               static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(run)});
        out.insert(out.end(), image + base + i, image + base + i + run);
        i += run;
      }
    }
  }
  return out;
}

}  // namespace snapfuzz
