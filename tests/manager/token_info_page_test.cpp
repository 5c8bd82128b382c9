// The token information page and the user API binding against the emulated
// token, with LumoraTokenAPI.so loaded as the program loads it and its
// prompt on the scripted view: the directory shown masked after a
// fingerprint login, the failures that show nothing, and a library that is
// looked for in the program's folder only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "manager/pages/ti_page.h"
#include "manager/token_api.h"
#include "tests/manager/manager_fixture.h"

namespace {

using namespace manager_test;
using manager::CTabDlgTI;
using manager::CTokenApi;

// Read in this order by shown(), which the expected texts follow. The failure test expects eight
// values, so a field added here changes that number too.
constexpr int kFields[] = {1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035};

class TokenInfoPage : public ManagerToken {
 protected:
  // The base goes first: it creates the empty script and names the script and record files for the
  // scripted prompt.
  void SetUp() override {
    ManagerToken::SetUp();
    page_.SetController(&ctrl_);
    page_.attach(&view_);
  }
  // Detaches the page while the view still exists.
  void TearDown() override { page_.attach(nullptr); }
  // A failed enrolment returns from this helper only; the calling test runs on.
  void enrolFirstFinger() { ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(ctrl_, emu_, "aaa")); }
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (int id : kFields) out.push_back(view_.text(id));
    return out;
  }

  // Declared before the page, which is given its address, and so destroyed after it.
  CCtrlOrvaneSensor ctrl_;
  CTabDlgTI page_;
};

// From the known directory, 1234567890 shows as 12345XXXXX and 1111112345678 as 111111-XXXXXXX.
// Person 1 has two fingers and two keys, person 2 one of each, so these counts cannot tell which
// side of the slash is which.
TEST_F(TokenInfoPage, ShowsTheDirectoryMaskedAfterTheFingerprintLogin) {
  loadDirectory(knownDirectory());
  enrolFirstFinger();
  // Laid down before the command, because the login runs inside it.
  emu_.ctl({"finger", "0", "aaa"});
  page_.onCommand(CTabDlgTI::kReadButton);
  EXPECT_EQ(shown(), (std::vector<std::string>{"12345XXXXX", "등록", "111111-XXXXXXX", "2 / 2", "900101-XXXXXXX",
                                               "1 / 1", "미등록", "0 / 0"}));
  EXPECT_TRUE(view_.messageBoxes().empty());
  EXPECT_EQ(closesSent(), 1u) << "the user API session is closed";
}

TEST_F(TokenInfoPage, FailuresShowNothingNewAndCloseTheSession) {
  struct Case {
    const char* name;
    bool enrolled;
    const char* finger;
    const char* inject;  // card request before the read
    std::vector<std::string> messages;
  };
  // The first case needs a sensor without fingerprints, so it must stay ahead of those that enrol.
  const Case cases[] = {
      {"no fingerprint on the device", false, "aaa", nullptr, {CTokenApi::kNoFingerprintText}},
      {"unknown finger", true, "unknown", nullptr, {}},
      {"directory read refused", true, "aaa", R"({"cmd":"inject","cla":"A4","ins":"FA","sw":"6988"})", {}},
  };
  loadDirectory(knownDirectory());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The finger enrolled for the second case is still there for the third and is not enrolled
    // again.
    if (c.enrolled && ctrl_.FP_CheckID(0) != 0) enrolFirstFinger();
    // A known text in each field shows both an overwritten and an emptied field; blank fields
    // would hide the latter.
    for (int id : kFields) view_.type(id, "earlier");
    if (c.inject != nullptr) emu_.ctl({"card", "0", c.inject});
    emu_.ctl({"finger", "0", c.finger});
    const size_t closes = closesSent();
    // Used below as an index into messageTexts(), so the two lists must grow in step.
    const size_t boxes = view_.messageBoxes().size();
    page_.ReadTokenInfo();
    EXPECT_EQ(shown(), std::vector<std::string>(8, "earlier"));
    const std::vector<std::string> texts = view_.messageTexts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(boxes), texts.end()), c.messages);
    // Even the case without a fingerprint has a session to close.
    EXPECT_EQ(closesSent(), closes + 1) << "the user API session is closed";
    emu_.ctl({"finger", "0", "--clear"});
  }
}

TEST_F(TokenInfoPage, LoginForAnOperationClosesItsSessionWhenDone) {
  enrolFirstFinger();
  loadDirectory(knownDirectory());
  emu_.ctl({"finger", "0", "aaa"});
  {
    // The block bounds the object's life: no close is seen while it lives, and one once it is
    // destroyed, though login was called twice.
    CTokenApi api;
    EXPECT_TRUE(api.LoginWithFingerprint(&ctrl_));
    EXPECT_FALSE(api.LoginWithFingerprint(nullptr));
    EXPECT_EQ(closesSent(), 0u);
  }
  EXPECT_EQ(closesSent(), 1u);
  EXPECT_TRUE(view_.messageBoxes().empty());
}

// A library in the current folder is never the one loaded: only the
// program's folder counts.
TEST_F(ManagerToken, UserApiInTheCurrentFolderIsNotLoaded) {
  namespace fs = std::filesystem;
  // Holds a real copy of the library, so a search of the current folder would find it and the
  // login could succeed. The other folder stays empty.
  const fs::path planted = fs::path(emu_.directory()) / "current";
  const fs::path empty = fs::path(emu_.directory()) / "program";
  fs::create_directories(planted);
  fs::create_directories(empty);
  fs::copy_file(fs::path(getenv("LUMORA_OUT")) / "LumoraTokenAPI.so", planted / "LumoraTokenAPI.so");
  const fs::path before = fs::current_path();
  fs::current_path(planted);
  manager::setTokenApiFolder(empty.string());

  CCtrlOrvaneSensor ctrl;
  ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(ctrl, emu_, "aaa"));
  {
    CTabDlgTI page;
    page.SetController(&ctrl);
    page.ReadTokenInfo();
    CTokenApi api;
    EXPECT_FALSE(api.LoginWithFingerprint(&ctrl));
  }
  // The current folder and the API folder belong to the whole process, and the suite sets the
  // latter just once, so both are put back for later tests.
  fs::current_path(before);
  manager::setTokenApiFolder(getenv("LUMORA_OUT"));
  // One message from the page's read and one from the direct login.
  EXPECT_EQ(view_.messageTexts(), std::vector<std::string>(2, CTokenApi::kNotLoadedText));
  EXPECT_EQ(closesSent(), 0u);
}

}  // namespace
