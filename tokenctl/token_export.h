// The frame of the token-numbered S_ exports: the export guard, one
// transaction for the whole call, and the token number check (0xFC5 for a
// number S_GetTokenList has not listed; numberedExport: outside 0..15).
#pragma once
#include <cstdint>

#include "tokenctl/export_guard.h"
#include "tokenctl/token_records.h"
#include "tokenctl/transaction.h"

namespace tokenctl {

template <typename Check, typename Body>
S_RESULT checkedTokenExport(const char* name, int32_t token, Check&& valid, Body&& body) {
  return guardedExport(name, [&]() -> S_RESULT {
    Transaction transaction;
    return valid(token) ? body() : S_ERR_BAD_TOKEN;
  });
}

template <typename Body>
S_RESULT tokenExport(const char* name, int32_t token, Body&& body) {
  return checkedTokenExport(name, token, listedToken, body);
}

// For the calls that need no listed token: S_CloseSession changes nothing,
// and S_Finalize gives back the controller reference that every
// S_GetTokenList takes, a size query that lists nothing included.
template <typename Body>
S_RESULT numberedExport(const char* name, int32_t token, Body&& body) {
  return checkedTokenExport(name, token, validTokenNumber, body);
}

}  // namespace tokenctl
