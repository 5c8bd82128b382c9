// Slots, tokens and mechanisms.
#include <cstdio>
#include <cstring>
#include <memory>

#include "entry/entry_frame.h"
#include "token/ck_error.h"
#include "token/qeln_cryptoki.h"

using qeln::entry::Early;
using qeln::entry::kGoOn;
using qeln::entry::ModuleLock;
using qeln::entry::runEntry;
using qeln::token::QelnCryptoki;

namespace {
// One advertised mechanism: its type and the CK_MECHANISM_INFO given out for it, which holds the
// smallest key size, the largest key size and the flags, in that order. RSA sizes count in bits,
// so 1024 to 2048 stands for moduli of 128 to 256 bytes.
struct MechanismRow {
  CK_MECHANISM_TYPE type;
  CK_MECHANISM_INFO info;
};

// The token does the RSA work itself; only functions the module implements
// are advertised.
constexpr MechanismRow kMechanisms[] = {
    {CKM_RSA_PKCS, {1024, 2048, CKF_HW | CKF_SIGN | CKF_DECRYPT}},
    {CKM_RSA_PKCS_KEY_PAIR_GEN, {1024, 2048, CKF_HW | CKF_GENERATE_KEY_PAIR}},
};
// Derived from the table, at present 2, so a row added above shows up in both mechanism calls
// without further change.
constexpr CK_ULONG kMechanismCount = sizeof kMechanisms / sizeof kMechanisms[0];
}  // namespace

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* list, CK_ULONG* count) {
  return runEntry("C_GetSlotList", ModuleLock::Skip, "done", [&] {
    QelnCryptoki::instance().slotController().getSlotList(list, count);
  });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO* info) {
  return runEntry("C_GetSlotInfo", ModuleLock::Skip, "done", [&] {
    qeln::token::Slot* slot = QelnCryptoki::instance().slotController().getSlot(slotID);
    if (info == nullptr) qeln::fail(CKR_ARGUMENTS_BAD);
    memset(info, 0, sizeof *info);
    char text[80];
    snprintf(text, sizeof text, "%s %lu", "LumoraToken10", slotID);
    // PKCS#11 text fields are padded with blanks and carry no terminating zero, hence the fill
    // first and then a copy of the bare characters. For slot 1 the text takes 15 of the 64 bytes
    // and 49 blanks follow.
    memset(info->slotDescription, ' ', sizeof info->slotDescription);
    memcpy(info->slotDescription, text, std::min(strlen(text), sizeof info->slotDescription));
    // No manufacturer is named: all blanks is the padded form of an empty text.
    memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    // The dummy slot stands for "no token connected".
    info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (slot->token() != nullptr ? CKF_TOKEN_PRESENT : 0);
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
  });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO* info) {
  return runEntry("C_GetTokenInfo", ModuleLock::Skip, "done", [&] {
    // Shared for the call: the token's exchanges let go of the model's lock,
    // and another thread's C_Finalize may drop the slot meanwhile.
    const std::shared_ptr<qeln::token::Slot> slot = QelnCryptoki::instance().slotController().sharedSlot(slotID);
    if (slot->token() == nullptr) qeln::fail(CKR_TOKEN_NOT_PRESENT);
    slot->token()->getInfo(info);
  });
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE* list, CK_ULONG* count) {
  return runEntry("C_GetMechanismList", ModuleLock::Skip, "done", [&]() -> Early {
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    // The returned slot is not used, because the same table answers for every slot; only the
    // lookup of slotID matters here.
    QelnCryptoki::instance().slotController().getSlot(slotID);
    // A null list asks for the size alone; the caller then comes back with a buffer of that many
    // entries.
    if (list == nullptr) {
      *count = kMechanismCount;
      return kGoOn;
    }
    // The needed size is stored even on failure: a caller with room for 1 gets
    // CKR_BUFFER_TOO_SMALL, reads 2 from count and can retry. Nothing is written to list.
    if (*count < kMechanismCount) {
      *count = kMechanismCount;
      qeln::fail(CKR_BUFFER_TOO_SMALL);
    }
    for (CK_ULONG i = 0; i < kMechanismCount; ++i) list[i] = kMechanisms[i].type;
    *count = kMechanismCount;
    return kGoOn;
  });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info) {
  return runEntry("C_GetMechanismInfo", ModuleLock::Skip, "done", [&]() -> Early {
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    QelnCryptoki::instance().slotController().getSlot(slotID);
    for (const MechanismRow& row : kMechanisms) {
      if (row.type == type) {
        *info = row.info;
        return kGoOn;
      }
    }
    // fail leaves by exception, so no return is needed after the loop. A type outside the table
    // ends here with info untouched.
    qeln::fail(CKR_MECHANISM_INVALID);
  });
}
