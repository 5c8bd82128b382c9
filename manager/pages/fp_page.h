// The fingerprint management page: count, check, enrol, verify and delete the
// fingerprints held on the device. Slots are 1..12 on the page and 0..11 in
// the controller.
#pragma once

#include "manager/page.h"

namespace manager {

class CTabDlgFP : public Page {
 public:
  static constexpr int kDialogId = 132;
  static constexpr int kCountButton = 1009;
  static constexpr int kCheckButton = 1010;
  static constexpr int kEnrollButton = 1011;
  static constexpr int kVerifyButton = 1012;
  static constexpr int kDeleteButton = 1013;
  static constexpr int kCountText = 1014;
  static constexpr int kCheckText = 1015;
  static constexpr int kEnrollText = 1016;
  static constexpr int kVerifyText = 1017;
  static constexpr int kDeleteText = 1018;
  static constexpr int kCheckNumber = 1019;
  static constexpr int kDeleteNumber = 1021;
  static constexpr int kCheckSpin = 1024;
  static constexpr int kDeleteSpin = 1025;
  static constexpr int kFirstNumber = 1;
  static constexpr int kLastNumber = 12;

  CTabDlgFP() : Page(kDialogId) {}
  PageLayout layout() const override;
  void onCommand(int controlId) override;
  // Spin ranges and first values; the main dialog calls it once the page exists.
  void InitSpinControls();

  void OnBnClickedCountCheck();
  void OnBnClickedIdCheck();
  void OnBnClickedEnroll();
  void OnBnClickedVerify();
  void OnBnClickedDelete();

  bool verified() const { return m_bVerified; }

 private:
  // The counts into 1014; false (and "실패") when they cannot be read.
  bool updateCount();

  bool m_bVerified = false;
};

}  // namespace manager
