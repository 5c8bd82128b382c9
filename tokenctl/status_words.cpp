#include "tokenctl/status_words.h"

namespace tokenctl {

S_RESULT mapStatusWord(uint8_t sw1, uint8_t sw2, S_RESULT result) {
  switch (sw1) {
    case 0x90:
      return result;
    case 0x69:
      if (sw2 == 0x82) return S_ERR_NOT_AUTHORISED;
      if (sw2 == 0x84) return S_ERR_PIN_BLOCKED;
      return S_ERR_STATUS_WORD;
    case 0x63:
      // 63Cx: wrong PIN with x tries left (the caller reads x from SW2).
      return (sw2 & 0xF0) == 0xC0 ? S_ERR_WRONG_PIN : S_ERR_STATUS_WORD;
    default:
      return S_ERR_STATUS_WORD;
  }
}

}  // namespace tokenctl
