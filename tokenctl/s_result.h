// The status codes of the S_ functions. Every S_ export returns one of these
// as a 32-bit signed value (0 success); S_OpenSession also passes the
// fingerprint login results (105, 131 to 136) through unchanged.
#pragma once
#include <cstdint>

using S_RESULT = int32_t;

namespace tokenctl {

constexpr S_RESULT S_SUCCESS = 0;
constexpr S_RESULT S_ERR_FAILED = 0xF00;
constexpr S_RESULT S_ERR_BAD_ARGUMENT = 0xF01;
constexpr S_RESULT S_ERR_WRONG_PIN = 0xF02;
constexpr S_RESULT S_ERR_BAD_KEY_SLOT = 0xF03;
constexpr S_RESULT S_ERR_BAD_LENGTH = 0xF04;
constexpr S_RESULT S_ERR_PIN_BLOCKED = 0xF06;
constexpr S_RESULT S_ERR_NOT_AUTHORISED = 0xF07;
constexpr S_RESULT S_ERR_NO_FREE_SLOT = 0xF08;
constexpr S_RESULT S_ERR_CRYPTO = 0xFA0;
constexpr S_RESULT S_ERR_NO_TOKEN = 0xFC2;
constexpr S_RESULT S_ERR_TRANSPORT = 0xFC3;
constexpr S_RESULT S_ERR_STATUS_WORD = 0xFC4;
constexpr S_RESULT S_ERR_BAD_TOKEN = 0xFC5;

// Token numbers 0..15; the top bit of S_OpenSession's argument is a flag.
constexpr int kMaxTokens = 16;

}  // namespace tokenctl
