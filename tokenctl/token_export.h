// The frame of the token-numbered S_ exports: the export guard, the token
// number check (0xFC5 above 15) and one transaction for the whole call.
#pragma once
#include <cstdint>

#include "tokenctl/export_guard.h"
#include "tokenctl/transaction.h"

namespace tokenctl {

template <typename Body>
S_RESULT tokenExport(const char* name, int32_t token, Body&& body) {
  return guardedExport(name, [&]() -> S_RESULT {
    if (!validTokenNumber(token)) return S_ERR_BAD_TOKEN;
    Transaction transaction;
    return body();
  });
}

}  // namespace tokenctl
