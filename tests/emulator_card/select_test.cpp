// Applet selection, the two reply modes, GET RESPONSE chaining, the close
// command and the APDU length rules.
#include "platform/settings.h"
#include "tests/emulator_card/card_harness.h"

namespace cardtest {
namespace {

// Both commands carry a 7-byte AID and differ only in its last byte, 80 for the token applet and
// 50 for the information applet.
const char* kSelectToken = "00A4040007D4106509900080";
const char* kSelectInfo = "00A4040007D4106509900050";

// The direct reply is captured first and then serves as the expected content for the chained mode,
// so both modes must deliver the same bytes.
TEST_F(CardTest, SelectAnswersTheFciDirectlyOrChained) {
  const Bytes fci = selectToken();
  ASSERT_EQ(fci.size(), 27u);
  EXPECT_GE(fci[19], 4);
  EXPECT_EQ(fci[20], 7);
  EXPECT_EQ(fci[23], 0x10);

  control({{"cmd", "set-reply-mode"}, {"mode", "chained"}});
  // 611B announces 0x1B = 27 bytes. Reading 0x10 = 16 of them leaves 11, hence 610B, and the next
  // read ends with 9000. After that, or after any other command such as the GET DATA row, GET
  // RESPONSE finds nothing and answers 6985.
  runTable({
      {"chained select announces 27 bytes", kSelectToken, "611B"},
      {"short Le leaves the rest", "00C0000010", (hex(Bytes(fci.begin(), fci.begin() + 16)) + "610B").c_str()},
      {"the rest", "00C000000B", (hex(Bytes(fci.begin() + 16, fci.end())) + "9000").c_str()},
      {"nothing pending", "00C0000010", "6985"},
      {"select again", kSelectToken, "611B"},
      {"another command drops the pending reply", "00CA019201", "009000"},
      {"dropped", "00C000001B", "6985"},
  });
  // The last row left nothing pending, so a new SELECT has to fill the reply before Le 00 can be
  // tried.
  EXPECT_EQ(hex(send(kSelectToken)), "611B");
  EXPECT_EQ(hex(send("00C0000000")), hex(fci) + "9000") << "Le 00 asks for everything";
}

TEST_F(CardTest, SelectionRulesOfBothApplets) {
  runTable({
      {"nothing selected yet", "00CA019201", "6985"},
      {"unknown AID", "00A4040007D4106509900099", "6A82"},
      {"information applet", kSelectInfo, "9000"},
      {"its serial number", "00CA011108", "9000"},
  });
  direct();
  // The rows depend on the applet selected at that moment: A4FA gets 6E00 because the token applet
  // is current, while the close command is accepted by both applets.
  runTable({
      {"select token", kSelectToken, "9000"},
      {"A4 on the token applet", "A4FA000054", "6E00"},
      {"unknown instruction", "00EE000000", "6D00"},
      {"close on the token applet", "FE6600010252 56", "9000"},
      {"close on the information applet", kSelectInfo, "9000"},
      {"close", "FE660001025256", "9000"},
      {"FE with another instruction", "FE67000100", "6D00"},
  });
  control({{"cmd", "configure"}, {"infoApplet", false}});
  // A disabled applet answers just as an unknown AID does.
  EXPECT_EQ(swOf(kSelectInfo), "6A82");
}

TEST_F(CardTest, LengthRulesAndTheTrailingByte) {
  selectToken();
  // Exactly one surplus byte is tolerated. With Lc 07 and seven data bytes, one more 00 passes and
  // two give 6700, as do three data bytes where seven were announced.
  runTable({
      {"trailing 00 after the data", "00A4040007D410650990008000", "9000"},
      {"trailing 00 after Le", "00CA01920100", "009000"},
      {"two extra bytes", "00A4040007D41065099000800000", "6700"},
      {"data shorter than Lc", "00A4040007D41065", "6700"},
      {"too short", "00A4", "6700"},
  });
}

TEST_F(CardTest, InjectedStatusWordsAndDelays) {
  selectToken();
  // The class and instruction may be given as hex strings, as here, or as numbers, as in the next
  // request. Without a count the injection is used up by one matching command.
  control({{"cmd", "inject"}, {"cla", "90"}, {"ins", "0C"}, {"p1", 3}, {"sw", "6985"}});
  control({{"cmd", "inject"}, {"cla", 0x00}, {"ins", 0xCA}, {"delayMs", 250}, {"count", 2}});
  // The first row has another P1, so it passes normally and leaves the injection for slot 3
  // intact.
  runTable({
      {"slot 1 clears", "900C010000", "9000"},
      {"slot 3 is forced", "900C030000", "6985"},
      {"only once", "900C030000", "9000"},
  });
  // The 900C commands did not match the delay rule, so both of its uses are still left for the GET
  // DATA commands below.
  EXPECT_EQ(card.lastReplyDelayMs(), 0u);
  EXPECT_EQ(hex(send("00CA019201")), "009000") << "a delay does not change the reply";
  EXPECT_EQ(card.lastReplyDelayMs(), 250u);
  send("00CA019201");
  EXPECT_EQ(card.lastReplyDelayMs(), 250u);
  send("00CA019201");
  EXPECT_EQ(card.lastReplyDelayMs(), 0u);

  // An injection with neither a status word nor a delay would have no effect and is refused.
  EXPECT_TRUE(card.control({{"cmd", "inject"}, {"cla", 0}, {"ins", 0xCA}}).contains("error"));
  EXPECT_TRUE(card.control({{"cmd", "no-such"}}).contains("error"));
  EXPECT_TRUE(card.control({{"cmd", "configure"}, {"csn", "0102"}}).contains("error"));
}

TEST_F(CardTest, TraceWithholdsPins) {
  std::vector<std::string> lines;
  card.setTrace([&](const std::string& line) { lines.push_back(line); });
  selectToken();
  verifyResetPin();
  // The callback writes to a local vector, while the fixture's card outlives this body, so the
  // trace is detached here.
  card.setTrace({});
  const std::string& pin = plat::settings().resetPin;
  const std::string pinHex = hex(Bytes(pin.begin(), pin.end()));
  bool sawVerify = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(pinHex), std::string::npos) << line;
    // Finding the VERIFY header proves that the command was traced. Without it, an empty trace
    // would pass the search for the PIN.
    if (line.find("0020000108") != std::string::npos) sawVerify = true;
  }
  EXPECT_TRUE(sawVerify);
}

}  // namespace
}  // namespace cardtest
