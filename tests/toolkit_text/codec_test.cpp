// URL percent-encoding, Base64, the C-string helpers, their slots in the
// base table, and what each does when memory runs out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/base64.h"
#include "base/base_api.h"
#include "base/binary.h"
#include "base/charset.h"
#include "base/cstring.h"
#include "base/status.h"
#include "base/url.h"
#include "text_support.h"

namespace {

using texttest::bytes;
using texttest::hex;

using UrlCall = int (*)(const char*, char**);

// The copy in `in` stays alive until takeText returns, because the lambda runs inside that call.
// The result holds the text itself, since takeText has already freed the C string by then.
texttest::Result url(UrlCall call, const std::string& text) {
  texttest::HeapCopy in = texttest::heapCopy(text);
  return texttest::takeText([&](char** out) { return call(in.get(), out); });
}

// The table fixes two conventions: the encoders write lower-case hex digits, while the decoders
// accept either case. It also fixes where the two pairs part: Encode leaves "/", ":", "@" and "\"
// alone but escapes "~", and EncodeComponent does the reverse.
TEST(Url, EncodeAndDecode) {
  const struct {
    UrlCall call;
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {QVUrl_Encode, "Encode", " ", "%20"},
      {QVUrl_Encode, "Encode", "~", "%7e"},
      {QVUrl_Encode, "Encode", "-./09:@AZ\\_az", "-./09:@AZ\\_az"},
      {QVUrl_Encode, "Encode", "a+b&c=d?e#f%", "a%2bb%26c%3dd%3fe%23f%25"},
      {QVUrl_Encode, "Encode", "\xEA\xB0\x80\x01\x7F", "%ea%b0%80%01%7f"},
      {QVUrl_Encode, "Encode", "", ""},
      {QVUrl_EncodeComponent, "EncodeComponent", "~", "~"},
      {QVUrl_EncodeComponent, "EncodeComponent", "/", "%2f"},
      {QVUrl_EncodeComponent, "EncodeComponent", "-._09AZaz", "-._09AZaz"},
      {QVUrl_EncodeComponent, "EncodeComponent", ":@\\ ", "%3a%40%5c%20"},
      {QVUrl_Decode, "Decode", "a+b", "a b"},
      {QVUrl_DecodeComponent, "DecodeComponent", "a+b", "a+b"},
      {QVUrl_Decode, "Decode", "%41%4a%4A%ea%B0%80", "AJJ\xEA\xB0\x80"},
      {QVUrl_Decode, "Decode", "%2B+%20", "+  "},
      {QVUrl_DecodeComponent, "DecodeComponent", "%2B+%20", "++ "},
      // A "%" without two hex digits after it is copied, and the text ends
      // where it ends.
      {QVUrl_Decode, "Decode", "%", "%"},
      {QVUrl_Decode, "Decode", "%4", "%4"},
      {QVUrl_Decode, "Decode", "%zz", "%zz"},
      {QVUrl_Decode, "Decode", "a%", "a%"},
      {QVUrl_Decode, "Decode", "a%4", "a%4"},
      {QVUrl_Decode, "Decode", "%4g%g4", "%4g%g4"},
      {QVUrl_Decode, "Decode", "%%41", "%A"},
      {QVUrl_DecodeComponent, "DecodeComponent", "%", "%"},
      {QVUrl_DecodeComponent, "DecodeComponent", "x%4", "x%4"},
      // "%00" would end the text inside it: it stays as it is.
      {QVUrl_Decode, "Decode", "a%00b", "a%00b"},
      {QVUrl_Decode, "Decode", "", ""},
  };
  // "%%41" shows how decoding resumes after a refused escape. The first "%" is followed by "%4",
  // which is not two hex digits, so only that one character is copied; the scan then starts at the
  // second "%" and turns "%41" into "A", giving "%A".
  for (const auto& c : cases) {
    texttest::Result r = url(c.call, c.in);
    EXPECT_EQ(r.status, 0) << c.name << " of " << c.in;
    EXPECT_EQ(r.text, c.out) << c.name << " of " << c.in;
  }
  // Every byte value through both encoders and back.
  std::string all;
  // Zero is left out because these calls take C strings, and a zero byte would end the input
  // there. That leaves 255 bytes.
  for (int b = 1; b < 256; ++b) all += char(b);
  // The pairs must not be mixed: QVUrl_Decode turns "+" into a blank and QVUrl_DecodeComponent
  // keeps it. The round trip through the first pair holds only because QVUrl_Encode writes "+" as
  // "%2b".
  for (auto [encode, decode] : {std::pair<UrlCall, UrlCall>{QVUrl_Encode, QVUrl_Decode}, {QVUrl_EncodeComponent, QVUrl_DecodeComponent}}) {
    texttest::Result encoded = url(encode, all);
    // A failed encode stops here, so the decoder is not judged on a text that was never produced.
    ASSERT_EQ(encoded.status, 0);
    EXPECT_EQ(url(decode, encoded.text).text, all);
  }
}

// The four calls share one signature and one rule: a null input or a null result pointer is
// answered with a status, and no pointer is stored.
TEST(Url, NullArguments) {
  for (UrlCall call : {QVUrl_Encode, QVUrl_EncodeComponent, QVUrl_Decode, QVUrl_DecodeComponent}) {
    char* out = nullptr;
    EXPECT_EQ(call(nullptr, &out), QV_TEXT_NULL_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(call("a", nullptr), QV_TEXT_NULL_ARGUMENT);
  }
}

// What one decode answered. The bytes are filled in only for status 0, and outWasNull records the
// pointer as the call left it, before the block is released.
struct Decoded {
  int status;
  std::string bytes;
  bool outWasNull;
};

// Decodes the first n characters, held in a block of exactly n bytes.
Decoded base64Decode(const std::string& text, size_t n) {
  // n must not exceed text.size(), since heapBytes copies n bytes from the string. The block has
  // no terminator, so a decoder that relies on one instead of on n reads outside the block.
  texttest::HeapCopy in = texttest::heapBytes(text, n);
  uint8_t marker = 0;
  // Starting at the address of a local makes a null afterwards the work of the call itself.
  uint8_t* out = &marker;
  // If a call succeeded without storing a length, size_t(-1) would make the assign below throw
  // instead of passing for an empty result.
  int32_t length = -1;
  // The call runs while d is being built, so out has its final value only after this statement.
  // That is why outWasNull is filled in separately.
  Decoded d{QVBase64_Decode(&out, &length, in.get(), int32_t(n)), "", false};
  d.outWasNull = out == nullptr;
  // Only a success hands over a block. After a refusal out may be null or still point at marker,
  // and neither is to be read or released.
  if (d.status == 0) {
    d.bytes.assign(reinterpret_cast<char*>(out), size_t(length));
    EXPECT_EQ(QVBase64_Free(out), 0);
  }
  return d;
}

// Encodes and checks the terminator on the way. The reported length does not count it: "abc" gives
// length 4, and the zero is at out[4].
std::string base64Encode(const std::string& data) {
  char* out = nullptr;
  int32_t length = -1;
  EXPECT_EQ(QVBase64_Encode(&out, &length, reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size())), 0);
  // The string is built from the reported length and not up to the first zero, so a wrong length
  // shows up when the caller compares texts.
  std::string text(out, size_t(length));
  EXPECT_EQ(out[length], '\0');
  QVBase64_Free(out);
  return text;
}

// Each pair is checked in both directions. "fo" shows the padding: its 16 bits fill two characters
// and four bits of a third, and one "=" completes the group of four, giving "Zm8=".
TEST(Base64, Rfc4648Vectors) {
  const struct {
    std::string data, text;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.data), c.text) << c.data;
    Decoded d = base64Decode(c.text, c.text.size());
    EXPECT_EQ(d.status, 0) << c.text;
    EXPECT_EQ(d.bytes, c.data) << c.text;
  }
  // Without padding, and only the n characters asked for.
  EXPECT_EQ(base64Decode("YWI", 3).bytes, "ab");
  EXPECT_EQ(base64Decode("Zm8", 3).bytes, "fo");
  // Two characters carry 12 bits, enough for one byte, and three carry 18, enough for two. So an
  // unpadded last group of two or three characters still decodes.
  EXPECT_EQ(base64Decode("Zg", 2).bytes, "f");
  // The decoder stops at n: the first four characters "Zm9v" are a full group and give "foo", and
  // the "YmFy" behind them is not looked at.
  EXPECT_EQ(base64Decode("Zm9vYmFy", 4).bytes, "foo");
}

TEST(Base64, AllByteValuesAsOpenSslEncodesThem) {
  std::string data;
  for (int b = 0; b < 256; ++b) data += char(b);
  char pattern[] = "/tmp/toolkit-text-XXXXXX";
  // mkdtemp replaces the six X's in place, so the pattern has to be a writable array, and dir can
  // be copied from it only after the call.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  FILE* f = std::fopen((dir + "/bytes").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  // With -A openssl writes everything on one line, which is the form QVBase64_Encode produces; its
  // default output breaks the text into lines.
  FILE* p = popen(("openssl base64 -A -in " + dir + "/bytes").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buffer[1024];
  std::string expected(buffer, std::fread(buffer, 1, sizeof buffer, p));
  // pclose waits for openssl to finish and gives its exit status, so it has to come before the
  // directory with the input is removed.
  ASSERT_EQ(pclose(p), 0);
  std::system(("rm -rf " + dir).c_str());
  // 256 bytes make 85 full groups of three and one group with a single byte, so 86 groups of four
  // characters, 344 in all.
  ASSERT_EQ(expected.size(), 344u);

  EXPECT_EQ(base64Encode(data), expected);
  EXPECT_EQ(base64Decode(expected, expected.size()).bytes, data);
}

// Decoding is strict: no blanks, line ends or URL alphabet, and padding only where it completes
// the last group. "YWJjZ" is refused because the "Z" after the full group carries six bits, too
// few for a byte.
TEST(Base64, RefusesWhatIsNotBase64) {
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"YW$j", "a character outside the alphabet"},
      {"YWJj\n", "a line end"},
      {"YW Jj", "a blank"},
      {std::string("YW\0j", 4), "a zero byte inside n"},
      {"YW\x80j", "a byte from 0x80 on"},
      {"YW\xFFj", "the byte 0xFF"},
      {"YWJ-", "the URL alphabet's -"},
      {"YWJ_", "the URL alphabet's _"},
      {"Y", "a last group of one character"},
      {"YWJjZ", "a last group of one character after a full one"},
      {"Y===", "padding after one character"},
      {"YQ=", "padding that does not complete the group"},
      {"YQ===", "too much padding"},
      {"YWI==", "too much padding"},
      {"YWJj=", "padding after a full group"},
      {"YWJj====", "a group of padding"},
      {"====", "padding alone"},
      {"=", "padding alone"},
      {"YW=I", "a character after padding"},
      {"YQ==YQ==", "text after padding"},
  };
  for (const auto& c : cases) {
    Decoded d = base64Decode(c.text, c.text.size());
    // The text is shown as hex because some cases hold zero bytes, line ends or bytes from 0x80
    // on.
    EXPECT_EQ(d.status, QV_TEXT_BAD_INPUT) << c.why << ": " << hex(c.text);
    // base64Decode starts out at a marker, so this proves that the decoder clears the pointer when
    // it refuses its input.
    EXPECT_TRUE(d.outWasNull) << c.why;
  }
}

// A negative length is answered with the same status as a null pointer. Releasing null is allowed
// and answers 0, so a caller may free its pointer without testing it first.
TEST(Base64, NullArguments) {
  uint8_t* bytes = nullptr;
  char* text = nullptr;
  int32_t length = 0;
  const uint8_t data[1] = {1};
  EXPECT_EQ(QVBase64_Encode(nullptr, &length, data, 1), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVBase64_Encode(&text, nullptr, data, 1), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVBase64_Encode(&text, &length, nullptr, 1), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVBase64_Encode(&text, &length, data, -1), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVBase64_Decode(nullptr, &length, "YQ==", 4), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVBase64_Decode(&bytes, nullptr, "YQ==", 4), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVBase64_Decode(&bytes, &length, nullptr, 4), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVBase64_Decode(&bytes, &length, "YQ==", -4), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(QVBase64_Free(nullptr), 0);
}

TEST(CString, ToAndFromByteStrings) {
  QVBinary b{};
  ASSERT_EQ(QVUtil_StringToBinary("abc", &b), 0);
  ASSERT_EQ(b.length, 3);
  // Four bytes are compared although the length is 3: the call writes a terminator behind the data
  // but does not count it.
  EXPECT_EQ(std::memcmp(b.data, "abc", 4), 0);  // with its terminator
  QVBinary_Clear(&b);

  // A zero in the middle shows that the conversion goes by the length. A copy that stopped at the
  // first zero would lose the "b".
  const uint8_t inner[3] = {'a', 0, 'b'};
  ASSERT_EQ(QVBinary_Set(&b, inner, 3), 0);
  char* text = nullptr;
  ASSERT_EQ(QVUtil_BinaryToString(&b, &text), 0);
  EXPECT_EQ(std::memcmp(text, "a\0b", 4), 0);
  std::free(text);
  QVBinary_Clear(&b);
  // After the clear b holds no data, and the call still hands out an allocated empty string that
  // the caller has to free.
  ASSERT_EQ(QVUtil_BinaryToString(&b, &text), 0);  // empty
  EXPECT_STREQ(text, "");
  std::free(text);

  EXPECT_EQ(QVUtil_StringToBinary(nullptr, &b), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(QVUtil_StringToBinary("a", nullptr), QV_TEXT_NULL_ARGUMENT);
  // text is pointed at a live object first, so the null found below must have been written by the
  // refused call.
  text = reinterpret_cast<char*>(&b);
  EXPECT_EQ(QVUtil_BinaryToString(nullptr, &text), QV_TEXT_NULL_ARGUMENT);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(QVUtil_BinaryToString(&b, nullptr), QV_TEXT_NULL_ARGUMENT);
  // A negative length is refused with the null-argument status before the null data pointer
  // matters.
  QVBinary negative{nullptr, -1};
  EXPECT_EQ(QVUtil_BinaryToString(&negative, &text), QV_TEXT_NULL_ARGUMENT);
}

// The four URL calls have the same signature, so two swapped slots would still compile. Comparing
// each slot with its function's address catches that.
TEST(TextSlots, BaseTableReachesTheTextCalls) {
  QVBaseApi api{};
  QVBase_FillApi(&api);
  EXPECT_EQ(api.charsetConvert, &QVCharset_Convert);
  EXPECT_EQ(api.urlEncode, &QVUrl_Encode);
  EXPECT_EQ(api.urlDecode, &QVUrl_Decode);
  EXPECT_EQ(api.urlEncodeComponent, &QVUrl_EncodeComponent);
  EXPECT_EQ(api.urlDecodeComponent, &QVUrl_DecodeComponent);
  EXPECT_EQ(api.utilBinaryToString, &QVUtil_BinaryToString);
  EXPECT_EQ(api.utilStringToBinary, &QVUtil_StringToBinary);
  EXPECT_EQ(api.base64Encode, &QVBase64_Encode);
  EXPECT_EQ(api.base64Decode, &QVBase64_Decode);
  EXPECT_EQ(api.base64Free, &QVBase64_Free);
  // Slot 172 by its number.
  auto convert = reinterpret_cast<void* const*>(&api)[172];
  // The index pins the place in the layout, which the check by name does not. With 8-byte pointers
  // slot 172 lies at byte 1376, and a pointer member inserted before it would move it while
  // api.charsetConvert still compared equal.
  EXPECT_EQ(convert, reinterpret_cast<void*>(&QVCharset_Convert));
}

// The process's address space, in bytes, as the kernel counts it.
size_t addressSpace() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  // The first number in statm is the total size in pages. With pages of 4096 bytes, 10000 of them
  // are 40,960,000 bytes.
  unsigned long pages = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * size_t(sysconf(_SC_PAGESIZE));
}

// In a child process with 32 MiB of address space left: exits 0 when
// `call` answers 9002 and leaves its result null.
[[noreturn]] void runShortOfMemory(const std::function<bool()>& call) {
  // The size is taken inside the child, so the large inputs already built count as used and the 32
  // MiB are left for what the call allocates.
  const rlim_t limit = addressSpace() + (32u << 20);
  const struct rlimit r = {limit, limit};
  // Exit code 2 keeps a limit that could not be set apart from a call that gave the wrong answer,
  // which exits 1.
  if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
  // _exit ends the forked child at once, without running exit handlers or flushing streams it
  // shares with the parent.
  _exit(call() ? 0 : 1);
}

void expectNoMemory(const char* what, const std::function<bool()>& call) {
  // The limit stays in the child that EXPECT_EXIT starts, so the cases do not affect each other or
  // the tests after them. The empty pattern accepts whatever the child prints.
  EXPECT_EXIT(runShortOfMemory(call), ::testing::ExitedWithCode(0), "") << what;
}

TEST(TextOutOfMemory, IsAStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not live under an address space limit";
#endif
  // The letter "a" needs no URL escape and is in the Base64 alphabet, so the same text is valid
  // for each call that takes it. Even the smallest result, 48 MiB from Base64 decoding, is above
  // the 32 MiB left.
  const std::string big(64u << 20, 'a');                           // 64 MiB of text
  const std::string syllables = texttest::repeat("\xB0\xA2", 6u << 20);  // 12 MiB, 54 MiB decomposed
  // The returned lambda keeps only a reference to the input, so the string passed in must outlive
  // it; big and syllables live until the test ends. The pointer value 1 is never dereferenced and
  // only shows whether the call stored null.
  auto textCall = [](int (*call)(const char*, char**), const std::string& in) {
    return [call, &in] {
      char* out = reinterpret_cast<char*>(1);
      return call(in.c_str(), &out) == QV_TEXT_NO_MEMORY && out == nullptr;
    };
  };
  auto convertCall = [](const char* to, const std::string& in) {
    return [to, &in] {
      char* out = reinterpret_cast<char*>(1);
      return QVCharset_Convert("ko_KR.euc-kr", to, in.c_str(), &out) == QV_TEXT_NO_MEMORY && out == nullptr;
    };
  };
  expectNoMemory("EUC-KR to UTF-8", convertCall("ko_KR.UTF-8", big));
  // The first room fits, its growth for the decomposed form does not.
  expectNoMemory("EUC-KR to the decomposed form", convertCall("ko_KR.UTF-8-MAC", syllables));
  expectNoMemory("QVUrl_Encode", textCall(QVUrl_Encode, big));
  expectNoMemory("QVUrl_EncodeComponent", textCall(QVUrl_EncodeComponent, big));
  expectNoMemory("QVUrl_Decode", textCall(QVUrl_Decode, big));
  expectNoMemory("QVUrl_DecodeComponent", textCall(QVUrl_DecodeComponent, big));
  // Base64 grows the text by a third, so 64 MiB of input asks for about 85 MiB.
  expectNoMemory("QVBase64_Encode", [&big] {
    char* out = reinterpret_cast<char*>(1);
    int32_t length = 0;
    return QVBase64_Encode(&out, &length, reinterpret_cast<const uint8_t*>(big.data()), int32_t(big.size())) ==
               QV_TEXT_NO_MEMORY &&
           out == nullptr;
  });
  expectNoMemory("QVBase64_Decode", [&big] {
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    int32_t length = 0;
    return QVBase64_Decode(&out, &length, big.c_str(), int32_t(big.size())) == QV_TEXT_NO_MEMORY && out == nullptr;
  });
  expectNoMemory("QVUtil_StringToBinary", [&big] {
    QVBinary b{};
    // b.data must be null as well, so a failed call leaves no half-built value for a caller to
    // release.
    return QVUtil_StringToBinary(big.c_str(), &b) == QV_TEXT_NO_MEMORY && b.data == nullptr;
  });
  expectNoMemory("QVUtil_BinaryToString", [&big] {
    // b only borrows the string's buffer and must not be cleared. The const_cast is there because
    // the data member is not const.
    QVBinary b{reinterpret_cast<uint8_t*>(const_cast<char*>(big.data())), int32_t(big.size())};
    char* out = reinterpret_cast<char*>(1);
    return QVUtil_BinaryToString(&b, &out) == QV_TEXT_NO_MEMORY && out == nullptr;
  });
}

}  // namespace
