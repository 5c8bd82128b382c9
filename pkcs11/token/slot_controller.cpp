#include "slot_controller.h"

#include <cstring>

#include "log/log_facade.h"
#include "module/module_state.h"
#include "token/ck_error.h"
#include "token/result_table.h"

namespace qeln::token {

namespace {
// "No device or not a token": nothing is attached, which leaves the dummy
// slot rather than failing C_Initialize.
constexpr int32_t kNoTokenAttached = 0xFC2;
}  // namespace

std::vector<std::string> SlotController::splitNames(const char* buffer, size_t length) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < length) {
    const char* start = buffer + pos;
    size_t n = strnlen(start, length - pos);
    // An empty name ends the list: the five bytes A, NUL, B, NUL, NUL give the names A and B.
    if (n == 0) break;
    names.emplace_back(start, n);
    pos += n + 1;
  }
  return names;
}

void SlotController::load() {
  auto getTokenList = module::controlApi().call<module::S_GetTokenList_t>(module::kGetTokenList);
  base::logTrace("call S_GetTokenList");
  int32_t length = 0;
  int32_t r = getTokenList(nullptr, &length);
  base::logTrace("result for S_GetTokenList: (%d), tokenListLen: (%d)", r, length);
  if (r == kNoTokenAttached) length = 0;
  else if (r != 0) fail(toCkRv(r));
  if (length < 0) length = 0;

  // One spare byte: the list is NUL-terminated here whatever came back.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, 0);
  int32_t capacity = length;
  r = length == 0 ? kNoTokenAttached : getTokenList(buffer.data(), &capacity);
  base::logTrace("result for S_GetTokenList: (%d), tokenListLen: (%d)", r, capacity);
  if (r == kNoTokenAttached) capacity = 0;
  else if (r != 0) fail(toCkRv(r));
  // The list may have grown since the first call: never read past our buffer.
  size_t used = capacity < 0 ? 0 : std::min(static_cast<size_t>(capacity), static_cast<size_t>(length));
  buffer[used] = '\0';

  int32_t counter = 0;
  for (const std::string& name : splitNames(buffer.data(), used)) {
    if (name == kSkippedTokenName) {
      ++counter;
      continue;
    }
    auto token = std::make_unique<Token>(counter);
    ++counter;
    slots_.push_back(std::make_shared<Slot>(static_cast<CK_SLOT_ID>(counter), name, std::move(token)));
  }
  if (slots_.empty())
    slots_.push_back(std::make_shared<Slot>(static_cast<CK_SLOT_ID>(counter + 1), "Dummy Slot", nullptr));
  base::logTrace("SlotController (%s) end", "qeln::token::SlotController::load");
}

void SlotController::getSlotList(CK_SLOT_ID* list, CK_ULONG* count) const {
  if (count == nullptr) fail(CKR_ARGUMENTS_BAD);
  CK_ULONG needed = slots_.size();
  if (list == nullptr) {
    *count = needed;
    return;
  }
  // The needed count is stored even on failure, so the caller can enlarge its array and call
  // again.
  if (*count < needed) {
    *count = needed;
    fail(CKR_BUFFER_TOO_SMALL);
  }
  *count = needed;
  for (CK_ULONG i = 0; i < needed; ++i) list[i] = slots_[i]->slotID();
}

const std::shared_ptr<Slot>& SlotController::sharedSlot(CK_SLOT_ID id) const {
  if (id == 0) fail(CKR_SLOT_ID_INVALID);
  for (const auto& slot : slots_)
    if (slot->slotID() == id) return slot;
  fail(CKR_SLOT_ID_INVALID);
}

}  // namespace qeln::token
