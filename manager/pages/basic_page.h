// The basic information page: the card serial number and the issuer
// reference data the main dialog read at start.
#pragma once
#include <cstdint>

#include "manager/page.h"

namespace manager {

class CTabDlgBasic : public Page {
 public:
  static constexpr int kDialogId = 129;
  static constexpr int kCardSerialNumber = 1003;
  static constexpr int kIssuerReferenceData = 1004;

  CTabDlgBasic() : Page(kDialogId) {}
  PageLayout layout() const override;
  // Appends bytes 0..6 as hex ("%02X" each); nothing for a missing area.
  void SetIssuerReferenceData(const uint8_t* bytes);
  // Appends 8 bytes as hex; nothing for a missing area.
  void SetCardSerialNumber(const uint8_t* bytes);
};

}  // namespace manager
