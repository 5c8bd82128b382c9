#!/usr/bin/env python3
"""Writes the character set tables of base/charset.cpp as a C++ source.

Sources, both of which a user can check on the build machine:
- KS X 1001: the C library's own EUC-KR converter, glibc's iconv(3) called
  through ctypes, asked for every one of the 94 x 94 cells (the same
  converter that `iconv -f EUC-KR` runs).
- Canonical decompositions and compositions: Python's unicodedata, whose
  Unicode version is written into the generated file.

Python 3 standard library only.  Usage: gen_tables.py OUTPUT.cpp
"""

import ctypes
import ctypes.util
import sys
import unicodedata

CELLS = 94
NO_CHARACTER = 0xFFFD

# Code point ranges of the Unicode to KS X 1001 table, in blocks of 16.
INVERSE_RANGES = [
    (0x0000, 0x045F),
    (0x2000, 0x266F),
    (0x3000, 0x33DF),
    (0x4E00, 0x9F9F),
    (0xAC00, 0xD79F),
    (0xF900, 0xFA0B),
    (0xFF00, 0xFFEF),
]

HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3


class Iconv:
    """One glibc iconv(3) descriptor from EUC-KR to UTF-32LE."""

    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.libc = libc
        self.cd = libc.iconv_open(b"UTF-32LE", b"EUC-KR")
        if self.cd in (None, ctypes.c_void_p(-1).value, 2**64 - 1):
            sys.exit("gen_tables.py: iconv_open(UTF-32LE, EUC-KR) failed")

    def decode(self, data):
        """The code points of `data`, or None when iconv refuses it."""
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inptr = ctypes.c_void_p(ctypes.addressof(inbuf))
        outptr = ctypes.c_void_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        self.libc.iconv(self.cd, None, None, None, None)
        result = self.libc.iconv(self.cd, ctypes.byref(inptr), ctypes.byref(inleft),
                                 ctypes.byref(outptr), ctypes.byref(outleft))
        if result == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        text = outbuf.raw[:64 - outleft.value].decode("utf-32-le")
        return [ord(c) for c in text]


def ksx1001_cells():
    """{(row, column): code point} for every cell the C library maps."""
    converter = Iconv()
    cells = {}
    for row in range(0x21, 0x21 + CELLS):
        for column in range(0x21, 0x21 + CELLS):
            points = converter.decode(bytes([row + 0x80, column + 0x80]))
            if points is None:
                continue
            if len(points) != 1 or points[0] == NO_CHARACTER:
                sys.exit(f"gen_tables.py: cell {row:02X}{column:02X} maps to {points}")
            cells[(row, column)] = points[0]
    if len(set(cells.values())) != len(cells):
        sys.exit("gen_tables.py: two KS X 1001 cells share a code point")
    return cells


def inverse_table(cells):
    """Per range, records {first position, mask} over a shared code list."""
    code_of = {point: (row << 8) | column for (row, column), point in cells.items()}
    for point in code_of:
        if not any(first <= point <= last for first, last in INVERSE_RANGES):
            sys.exit(f"gen_tables.py: U+{point:04X} lies outside the inverse ranges")
    codes, records, ranges = [], [], []
    for first, last in INVERSE_RANGES:
        ranges.append((first, last, len(records)))
        for block in range(first, last + 1, 16):
            mask = 0
            position = len(codes)
            for bit in range(16):
                point = block + bit
                if point <= last and point in code_of:
                    mask |= 1 << bit
                    codes.append(code_of[point])
            records.append((position, mask))
    return ranges, records, codes


def canonical_mappings():
    """{code point: its one-level canonical mapping} for the BMP, Hangul apart."""
    table = {}
    for point in range(0x10000):
        if 0xD800 <= point <= 0xDFFF or HANGUL_FIRST <= point <= HANGUL_LAST:
            continue
        mapping = unicodedata.decomposition(chr(point))
        if mapping and not mapping.startswith("<"):
            table[point] = [int(x, 16) for x in mapping.split()]
    return table


def composition_pairs(mappings):
    """{mark: [(base, composed)]} for every primary composite of the BMP."""
    pairs = {}
    for point, units in mappings.items():
        if len(units) != 2 or max(units) > 0xFFFF:
            continue
        # Composition exclusions and non-starters do not compose back.
        if unicodedata.normalize("NFC", chr(units[0]) + chr(units[1])) != chr(point):
            continue
        if units[1] < 0x300:
            sys.exit(f"gen_tables.py: U+{point:04X} composes with U+{units[1]:04X}, below U+0300")
        pairs.setdefault(units[1], []).append((units[0], point))
    return {mark: sorted(list_) for mark, list_ in pairs.items()}


def hex_of(width):
    return lambda v: f"0x{v:0{width}X}"


def records(fields):
    return lambda r: "{" + ", ".join(f(v) for f, v in zip(fields, r)) + "}"


def array(out, declaration, values, item, per_line, count=None):
    """A C array of `values`, each written by `item`, and its count."""
    out.append(f"const {declaration}[{len(values)}] = {{")
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(item(v) for v in values[i:i + per_line]) + ",")
    out.append("};")
    if count:
        out.append(f"const int {count} = {len(values)};")
    out.append("")


def write(path):
    cells = ksx1001_cells()
    forward = [NO_CHARACTER] * (CELLS * CELLS)
    for (row, column), point in cells.items():
        forward[(row - 0x21) * CELLS + (column - 0x21)] = point
    ranges, blocks, codes = inverse_table(cells)

    mappings = canonical_mappings()
    entries, units = [], []
    for point in sorted(mappings):
        # Complete: every unit decomposed again, as NFD has it.
        parts = [ord(c) for c in unicodedata.normalize("NFD", chr(point))]
        entries.append((point, len(parts), len(units)))
        units.extend(parts)
    pages = sorted({point >> 8 for point in mappings})
    page_map = [0] * 256
    bitmaps = [0] * (8 * len(pages))
    for index, page in enumerate(pages):
        page_map[page] = index + 1
    for point in mappings:
        word = (page_map[point >> 8] - 1) * 8 + ((point & 0xFF) >> 5)
        bitmaps[word] |= 1 << (point & 31)

    compositions = composition_pairs(mappings)
    marks, pair_list = [], []
    for mark in sorted(compositions):
        marks.append((mark, len(pair_list), len(compositions[mark])))
        pair_list.extend(compositions[mark])

    version = unicodedata.unidata_version
    out = [
        "// Generated by base/charset/gen_tables.py; do not edit.",
        f"// KS X 1001 from the C library's EUC-KR converter ({len(cells)} cells);",
        f"// canonical decompositions from Python's unicodedata, Unicode {version}.",
        '#include "base/charset/tables.h"',
        "",
        "namespace qvbase::charset {",
        "",
        f'const char kUnicodeVersion[] = "{version}";',
        f"const int kKsCellCount = {len(cells)};",
        "",
    ]
    array(out, "uint16_t kKsToUnicode", forward, hex_of(4), 12)
    array(out, "UnicodeRange kUnicodeRanges", ranges, records([hex_of(4), hex_of(4), str]), 1, "kUnicodeRangeCount")
    array(out, "CodeBlock kCodeBlocks", blocks, records([str, hex_of(4)]), 6)
    array(out, "uint16_t kKsCodes", codes, hex_of(4), 12)
    array(out, "uint8_t kDecompositionPages", page_map, hex_of(2), 16)
    array(out, "uint32_t kDecompositionBits", bitmaps, hex_of(8), 8)
    array(out, "Decomposition kDecompositions", entries, records([hex_of(4), str, str]), 4, "kDecompositionCount")
    array(out, "uint32_t kDecompositionUnits", units, hex_of(5), 10)
    array(out, "CombiningMark kCombiningMarks", marks, records([hex_of(4), str, str]), 4, "kCombiningMarkCount")
    array(out, "Composition kCompositions", pair_list, records([hex_of(4), hex_of(4)]), 5)
    out.append("}  // namespace qvbase::charset")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    write(sys.argv[1])
