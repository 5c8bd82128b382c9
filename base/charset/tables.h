// The character set tables, generated at build time by gen_tables.py (KS X
// 1001 from the C library's EUC-KR converter, canonical decompositions and
// compositions from Python's unicodedata). Read-only.
#pragma once
#include <cstdint>

namespace qvbase::charset {

extern const char kUnicodeVersion[];
extern const int kKsCellCount;

// KS X 1001 to Unicode: index (row - 0x21) * 94 + (column - 0x21); 0xFFFD
// where the cell holds no character.
extern const uint16_t kKsToUnicode[94 * 94];

// Unicode to KS X 1001: per range, one block per 16 code points from
// `first`; the code of a code point is kKsCodes[position + the number of mask
// bits below its own], when its bit is set. Codes are row << 8 | column.
struct UnicodeRange {
  uint16_t first, last;
  uint16_t block;  // its first block in kCodeBlocks
};
struct CodeBlock {
  uint16_t position;
  uint16_t mask;
};
extern const UnicodeRange kUnicodeRanges[];
extern const int kUnicodeRangeCount;
extern const CodeBlock kCodeBlocks[];
extern const uint16_t kKsCodes[];

// Canonical decompositions of the BMP but the Hangul syllables, complete
// (every unit already decomposed) and sorted by code point. The page map
// gives each 256-code-point page its bitmap (8 words, 1-based; 0: none).
struct Decomposition {
  uint16_t point;
  uint8_t count;
  uint16_t unit;  // its first unit in kDecompositionUnits
};
extern const uint8_t kDecompositionPages[256];
extern const uint32_t kDecompositionBits[];
extern const Decomposition kDecompositions[];
extern const int kDecompositionCount;
extern const uint32_t kDecompositionUnits[];

// Canonical compositions by combining mark, each mark's pairs sorted by base.
struct CombiningMark {
  uint16_t mark;
  uint16_t pair;  // its first pair in kCompositions
  uint16_t count;
};
struct Composition {
  uint16_t base, composed;
};
extern const CombiningMark kCombiningMarks[];
extern const int kCombiningMarkCount;
extern const Composition kCompositions[];

}  // namespace qvbase::charset
