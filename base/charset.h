// Korean text between EUC-KR, UTF-8 and UTF-8 in canonically decomposed
// form, by character set name:
//   "ko_KR.euc-kr"     EUC-KR (KS X 1001)
//   "ko_KR.UTF-8"      UTF-8 (code points up to U+FFFF)
//   "ko_KR.UTF-8-MAC"  UTF-8 with every character decomposed
// A name selects the first of these that it matches, ignoring case, over
// the length of the given name: a leading part of a name selects it (the
// empty name selects EUC-KR), a longer name matches none.
//
// Results: 0 with a new heap C string in *out (release it with free);
// 9001 a null argument, an unknown name or two names of one kind; 9002
// memory exhausted; a conversion error below (negative). *out is null
// after any failure.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum QVCharsetKind {
  QV_CHARSET_EUC_KR = 1,
  QV_CHARSET_UTF8 = 2,
  QV_CHARSET_UTF8_DECOMPOSED = 3,
};

enum QVCharsetError {
  // An invalid byte sequence, or a character the target cannot represent.
  QV_CHARSET_INVALID = -1,
  // A sequence cut short by the end of the text, or a code point above
  // U+FFFF for the UTF-8 target.
  QV_CHARSET_TRUNCATED = -2,
};

int QVCharset_Convert(const char* from, const char* to, const char* text, char** out);
int QVCharset_ConvertByName(const char* from, const char* to, const char* text, char** out);

#ifdef __cplusplus
}
#endif
