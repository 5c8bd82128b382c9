// EUC-KR, UTF-8 and the decomposed form: the edge cases, the names, every
// KS X 1001 cell against glibc's iconv(3), and the decomposed form against
// Python's unicodedata.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/status.h"
#include "text_support.h"

namespace {

using texttest::bytes;
using texttest::hex;

const char* const EUC = "ko_KR.euc-kr";
const char* const UTF8 = "ko_KR.UTF-8";
const char* const MAC = "ko_KR.UTF-8-MAC";

texttest::Result convert(const char* from, const char* to, const std::string& text) {
  texttest::HeapCopy in = texttest::heapCopy(text);
  return texttest::takeText([&](char** out) { return QVCharset_ConvertByName(from, to, in.get(), out); });
}

struct Case {
  const char* from;
  const char* to;
  std::string in;  // hex
  int status;
  std::string out;  // hex, when status is 0
  size_t times = 1;  // the input and the output repeated
};

TEST(CharsetConvert, EdgeCases) {
  const Case cases[] = {
      // A Hangul syllable through every pair of kinds.
      {EUC, UTF8, "B0A1", 0, "EAB080"},
      {UTF8, EUC, "EAB080", 0, "B0A1"},
      {UTF8, MAC, "EAB080", 0, "E18480 E185A1"},
      {UTF8, MAC, "EAB081", 0, "E18480 E185A1 E186A8"},
      {MAC, UTF8, "E18480 E185A1", 0, "EAB080"},
      {MAC, UTF8, "E18480 E185A1 E186A8", 0, "EAB081"},
      {MAC, EUC, "E18480 E185A1 E186A8", 0, "B0A2"},
      // Two EUC-KR bytes become six or nine, more than twice the input.
      {EUC, MAC, "B0A1", 0, "E18480 E185A1"},
      {EUC, MAC, "B0A2", 0, "E18480 E185A1 E186A8"},
      {EUC, MAC, "B0A2", 0, "E18480 E185A1 E186A8", 4096},
      {EUC, MAC, "41 B0A1 42", 0, "41 E18480 E185A1 42"},
      {EUC, UTF8, "", 0, ""},
      {MAC, EUC, "", 0, ""},
      {EUC, UTF8, "41 7F", 0, "41 7F"},
      // EUC-KR that is cut short or not KS X 1001.
      {EUC, UTF8, "41 B0", QV_CHARSET_TRUNCATED, ""},
      {EUC, UTF8, "A0A1", QV_CHARSET_INVALID, ""},
      {EUC, UTF8, "80", QV_CHARSET_INVALID, ""},
      {EUC, UTF8, "FF", QV_CHARSET_INVALID, ""},
      {EUC, UTF8, "B0A0", QV_CHARSET_INVALID, ""},
      {EUC, UTF8, "B041", QV_CHARSET_INVALID, ""},
      {EUC, UTF8, "C9A1", QV_CHARSET_INVALID, ""},  // row 0x49 has no characters
      {EUC, UTF8, "FEA1", QV_CHARSET_INVALID, ""},  // nor row 0x7E
      // Characters that KS X 1001 or the decomposed form cannot hold.
      {UTF8, EUC, "C3A9", QV_CHARSET_INVALID, ""},       // U+00E9
      {UTF8, EUC, "F09F9880", QV_CHARSET_INVALID, ""},   // U+1F600
      {UTF8, MAC, "F09F9880", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "EFBFBE", QV_CHARSET_INVALID, ""},     // U+FFFE
      {UTF8, MAC, "EDA080", QV_CHARSET_INVALID, ""},     // a surrogate
      {UTF8, MAC, "EFA9AC", QV_CHARSET_INVALID, ""},     // U+FA6C decomposes beyond the BMP
      {UTF8, EUC, "F8888080 80", QV_CHARSET_INVALID, ""},    // 5 bytes: U+200000
      {UTF8, EUC, "FC848080 8080", QV_CHARSET_INVALID, ""},  // 6 bytes
      // UTF-8 that is not in its shortest form, or broken.
      {UTF8, MAC, "C080", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "C1BF", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "E08080", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "E09FBF", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "F0808080", QV_CHARSET_INVALID, ""},
      {UTF8, EUC, "F8808080 80", QV_CHARSET_INVALID, ""},
      {UTF8, EUC, "FC808080 8080", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "80", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "FE", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "E141", QV_CHARSET_INVALID, ""},
      {UTF8, MAC, "41 E184", QV_CHARSET_TRUNCATED, ""},
      {UTF8, MAC, "F09F98", QV_CHARSET_TRUNCATED, ""},
      {UTF8, MAC, "E0A080", 0, "E0A080"},  // the lowest 3-byte form
      // Latin letters with their marks, and marks that compose with nothing.
      {UTF8, MAC, "C385", 0, "41 CC8A"},
      {MAC, UTF8, "41 CC8A", 0, "C385"},
      {UTF8, MAC, "E1B888", 0, "43 CCA7 CC81"},  // U+1E08: the first unit decomposes again
      {MAC, UTF8, "43 CCA7 CC81", 0, "E1B888"},
      {MAC, UTF8, "78 CC81", 0, "78 CC81"},
      {MAC, EUC, "78 CC81", QV_CHARSET_INVALID, ""},
      // Jamo that do not make a syllable stay jamo.
      {MAC, UTF8, "E18480", 0, "E18480"},
      {MAC, UTF8, "E18480 E185A1 E186A8 E185A1", 0, "EAB081 E185A1"},
      {MAC, UTF8, "EAB081 E186A8", 0, "EAB081 E186A8"},
      // What the decomposed reader refuses or passes over.
      {MAC, UTF8, "EFBFBE", QV_CHARSET_INVALID, ""},
      {MAC, UTF8, "EFBFBF", QV_CHARSET_INVALID, ""},
      {MAC, UTF8, "EDA080", QV_CHARSET_INVALID, ""},
      {MAC, UTF8, "F09F9880", QV_CHARSET_INVALID, ""},
      {MAC, UTF8, "F8888080 80", QV_CHARSET_INVALID, ""},
      {MAC, UTF8, "C080", QV_CHARSET_INVALID, ""},
      {MAC, UTF8, "E184", QV_CHARSET_TRUNCATED, ""},
      {MAC, UTF8, "EFBBBF 41", 0, "41"},
      {MAC, UTF8, "41 EFBBBF E18480 E185A1", 0, "41 EAB080"},
  };
  for (const Case& c : cases) {
    const std::string in = texttest::repeat(bytes(c.in), c.times);
    texttest::Result r = convert(c.from, c.to, in);
    const std::string label = std::string(c.from) + " -> " + c.to + " of " + c.in;
    EXPECT_EQ(r.status, c.status) << label;
    if (c.status == 0) {
      EXPECT_EQ(hex(r.text), hex(texttest::repeat(bytes(c.out), c.times))) << label;
    } else {
      EXPECT_TRUE(r.outWasNull) << label;
    }
  }
}

// The kind a name selects, seen from outside: EUC-KR B0 A1 converted to the
// name, and converted from the name to UTF-8.
enum Kind { kUnknown, kEucKr, kUtf8, kDecomposed };

Kind kindOf(const char* name) {
  texttest::Result toName = convert(EUC, name, bytes("B0A1"));
  texttest::Result fromName = convert(name, UTF8, bytes("B0A1"));
  if (toName.status == QV_TEXT_NULL_ARGUMENT && fromName.status == 0) return kEucKr;
  if (toName.status == 0 && hex(toName.text) == "EAB080" && fromName.status == QV_TEXT_NULL_ARGUMENT) return kUtf8;
  if (toName.status == 0 && hex(toName.text) == "E18480E185A1" && fromName.status == QV_CHARSET_INVALID) {
    return kDecomposed;
  }
  if (toName.status == QV_TEXT_NULL_ARGUMENT && fromName.status == QV_TEXT_NULL_ARGUMENT) return kUnknown;
  ADD_FAILURE() << name << ": no one kind explains " << toName.status << ", " << fromName.status;
  return kUnknown;
}

TEST(CharsetConvert, NamesSelectTheFirstKindTheyStart) {
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"ko_KR.euc-kr", kEucKr},    {"KO_KR.EUC-KR", kEucKr},      {"", kEucKr},
      {"ko", kEucKr},              {"ko_KR.", kEucKr},            {"ko_kr.E", kEucKr},
      {"ko_KR.UTF-8", kUtf8},      {"ko_kr.utf-8", kUtf8},        {"ko_KR.UTF", kUtf8},
      {"ko_KR.u", kUtf8},          {"ko_KR.UTF-8-MAC", kDecomposed}, {"KO_KR.utf-8-mac", kDecomposed},
      {"ko_KR.UTF-8-", kDecomposed},
      {"ko_KR.euc-kr ", kUnknown}, {"ko_KR.euc-krx", kUnknown},   {"ko_KR.UTF-8-MACX", kUnknown},
      {"UTF-8", kUnknown},         {"euc-kr", kUnknown},          {"ko_KR.UTF-16", kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(kindOf(c.name), c.kind) << '"' << c.name << '"';

  // Two names of one kind.
  EXPECT_EQ(convert(UTF8, "ko_kr.utf-8", "a").status, QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(convert("ko_KR.UTF", UTF8, "a").status, QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(convert(MAC, "KO_KR.UTF-8-MAC", "a").status, QV_TEXT_NULL_ARGUMENT);
}

TEST(CharsetConvert, NullArguments) {
  for (auto call : {QVCharset_Convert, QVCharset_ConvertByName}) {
    char* out = nullptr;
    EXPECT_EQ(call(nullptr, UTF8, "a", &out), QV_TEXT_NULL_ARGUMENT);
    EXPECT_EQ(call(EUC, nullptr, "a", &out), QV_TEXT_NULL_ARGUMENT);
    EXPECT_EQ(call(EUC, UTF8, nullptr, &out), QV_TEXT_NULL_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(call(EUC, UTF8, "a", nullptr), QV_TEXT_NULL_ARGUMENT);
    ASSERT_EQ(call(EUC, UTF8, "a", &out), 0);
    EXPECT_STREQ(out, "a");
    std::free(out);
  }
}

// glibc's iconv(3) on one piece of text: the converted bytes, or false.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  bool convert(const std::string& in, std::string* out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string input = in;
    char buffer[64];
    char* inPtr = input.data();
    size_t inLeft = input.size();
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0) return false;
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1)) return false;
    out->assign(buffer, outPtr);
    return true;
  }

 private:
  iconv_t cd_;
};

std::string utf8Of(uint32_t point) {
  std::string s;
  if (point < 0x80) {
    s += char(point);
  } else if (point < 0x800) {
    s += char(0xC0 | point >> 6), s += char(0x80 | (point & 0x3F));
  } else {
    s += char(0xE0 | point >> 12), s += char(0x80 | (point >> 6 & 0x3F)), s += char(0x80 | (point & 0x3F));
  }
  return s;
}

TEST(CharsetKsx1001, EveryCellAsGlibcConvertsIt) {
  Iconv toUtf8("UTF-8", "EUC-KR");
  ASSERT_TRUE(toUtf8.ok());
  int mapped = 0;
  for (int row = 0xA1; row <= 0xFE; ++row) {
    for (int column = 0xA1; column <= 0xFE; ++column) {
      const std::string cell{char(row), char(column)};
      std::string expected;
      const bool glibcMaps = toUtf8.convert(cell, &expected);
      texttest::Result r = convert(EUC, UTF8, cell);
      const std::string label = "cell " + hex(cell);
      if (!glibcMaps) {
        EXPECT_EQ(r.status, QV_CHARSET_INVALID) << label;
        continue;
      }
      ++mapped;
      ASSERT_EQ(r.status, 0) << label;
      EXPECT_EQ(hex(r.text), hex(expected)) << label;
      texttest::Result back = convert(UTF8, EUC, r.text);
      EXPECT_EQ(back.status, 0) << label;
      EXPECT_EQ(hex(back.text), hex(cell)) << label;
    }
  }
  EXPECT_GT(mapped, 8000);  // symbols, 2,350 syllables, 4,888 Hanja
}

TEST(CharsetKsx1001, EveryBmpCodePointAsGlibcConvertsIt) {
  Iconv toEucKr("EUC-KR", "UTF-8");
  ASSERT_TRUE(toEucKr.ok());
  for (uint32_t point = 1; point <= 0xFFFF; ++point) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    // glibc's one-way extras: the C1 controls as single bytes (no EUC-KR
    // text holds them: its bytes from 0x80 on pair up), and U+20A9 WON
    // SIGN as the full-width won sign A3 DC, which reads back as U+FFE6.
    if ((point >= 0x80 && point <= 0x9F) || point == 0x20A9) continue;
    std::string expected;
    const bool glibcMaps = toEucKr.convert(utf8Of(point), &expected);
    texttest::Result r = convert(UTF8, EUC, utf8Of(point));
    char label[16];
    std::snprintf(label, sizeof label, "U+%04X", point);
    if (glibcMaps) {
      EXPECT_EQ(r.status, 0) << label;
      EXPECT_EQ(hex(r.text), hex(expected)) << label;
    } else {
      EXPECT_EQ(r.status, QV_CHARSET_INVALID) << label;
    }
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Hangul and Latin (and Greek, and the KS X 1001 compatibility Hanja), one
// character or phrase a line, through Python's NFD and NFC.
TEST(CharsetDecomposed, AsPythonNormalizes) {
  std::vector<uint32_t> points;
  for (uint32_t p = 0xAC00; p <= 0xD7A3; ++p) points.push_back(p);
  for (auto [first, last] : {std::pair<uint32_t, uint32_t>{0x00C0, 0x024F}, {0x1E00, 0x1EFF}, {0x0370, 0x03FF},
                             {0x1F00, 0x1FFF}, {0x2126, 0x212B}, {0xF900, 0xFA0B}}) {
    for (uint32_t p = first; p <= last; ++p) points.push_back(p);
  }
  std::string text;
  for (uint32_t p : points) text += utf8Of(p) + "\n";
  text += "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, \xC3\x85ngstr\xC3\xB6m\n";
  text += "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8 \xEB\x98\xA0 \xEB\x9E\x84\n";

  char pattern[] = "/tmp/toolkit-text-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  {
    std::ofstream(dir + "/in", std::ios::binary) << text;
  }
  const std::string script =
      "import sys, unicodedata\n"
      "d = sys.argv[1]\n"
      "t = open(d + '/in', 'rb').read().decode('utf-8')\n"
      "for form in ('NFD', 'NFC'):\n"
      "    open(d + '/' + form, 'wb').write(unicodedata.normalize(form, t).encode('utf-8'))\n";
  {
    std::ofstream(dir + "/normalize.py") << script;
  }
  ASSERT_EQ(std::system(("python3 " + dir + "/normalize.py " + dir).c_str()), 0);
  const std::vector<std::string> in = lines(text), nfd = lines(readFile(dir + "/NFD")),
                                 nfc = lines(readFile(dir + "/NFC"));
  std::system(("rm -rf " + dir).c_str());
  ASSERT_EQ(nfd.size(), in.size());
  ASSERT_EQ(nfc.size(), in.size());

  for (size_t i = 0; i < in.size(); ++i) {
    texttest::Result decomposed = convert(UTF8, MAC, in[i]);
    ASSERT_EQ(decomposed.status, 0) << hex(in[i]);
    EXPECT_EQ(hex(decomposed.text), hex(nfd[i])) << "NFD of " << hex(in[i]);
    texttest::Result composed = convert(MAC, UTF8, nfd[i]);
    ASSERT_EQ(composed.status, 0) << hex(nfd[i]);
    EXPECT_EQ(hex(composed.text), hex(nfc[i])) << "NFC of " << hex(in[i]);
  }
}

}  // namespace
