// The text conversions on any input: every character set pair, URL
// decoding and Base64 decoding either refuse it with their status or give
// a result that converts back as it should.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/charset.h"
#include "base/url.h"

namespace {

const char* const kNames[] = {"ko_KR.euc-kr", "ko_KR.UTF-8", "ko_KR.UTF-8-MAC"};

// The conversion's text, or false when it refused.
bool convert(const char* from, const char* to, const std::string& text, std::string* out) {
  char* result = nullptr;
  const int status = QVCharset_ConvertByName(from, to, text.c_str(), &result);
  if (status != 0) {
    if (result != nullptr || status > 0) std::abort();  // only conversion errors here
    return false;
  }
  out->assign(result);
  std::free(result);
  return true;
}

std::string url(int (*call)(const char*, char**), const std::string& text) {
  char* result = nullptr;
  if (call(text.c_str(), &result) != 0) std::abort();
  std::string out(result);
  std::free(result);
  return out;
}

void checkCharsets(const std::string& text) {
  std::string out, back, again;
  for (const char* from : kNames) {
    for (const char* to : kNames) {
      if (from != to) convert(from, to, text, &out);
    }
  }
  // EUC-KR and UTF-8 map one to one.
  if (convert(kNames[0], kNames[1], text, &out) && (!convert(kNames[1], kNames[0], out, &back) || back != text)) {
    std::abort();
  }
  // The decomposed form read back and written again is the same, but for
  // byte-order marks, which the reader passes over.
  if (text.find("\xEF\xBB\xBF") == std::string::npos && convert(kNames[1], kNames[2], text, &out)) {
    if (!convert(kNames[2], kNames[1], out, &back) || !convert(kNames[1], kNames[2], back, &again) || again != out) {
      std::abort();
    }
  }
}

void checkUrl(const std::string& text) {
  url(QVUrl_Decode, text);
  url(QVUrl_DecodeComponent, text);
  for (auto encode : {QVUrl_Encode, QVUrl_EncodeComponent}) {
    if (url(QVUrl_DecodeComponent, url(encode, text)) != text) std::abort();
  }
}

void checkBase64(const uint8_t* data, size_t size) {
  // The text in a block of its own size, so that a read past n is seen.
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  const int status = QVBase64_Decode(&bytes, &length, text, int32_t(size));
  std::free(text);
  if (status != 0) {
    if (bytes != nullptr) std::abort();
    return;
  }
  char* encoded = nullptr;
  int32_t encodedLength = 0;
  if (QVBase64_Encode(&encoded, &encodedLength, bytes, length) != 0) std::abort();
  uint8_t* again = nullptr;
  int32_t againLength = 0;
  if (QVBase64_Decode(&again, &againLength, encoded, encodedLength) != 0 || againLength != length ||
      std::memcmp(again, bytes, size_t(length)) != 0) {
    std::abort();
  }
  QVBase64_Free(bytes);
  QVBase64_Free(encoded);
  QVBase64_Free(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  checkCharsets(text);
  checkUrl(text);
  checkBase64(data, size);
  return 0;
}
