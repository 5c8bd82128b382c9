// TOOL_SCardTransmit: the status-word table, GET RESPONSE chaining in both
// reply modes, and the bounds on what the token sends back.
#include <gtest/gtest.h>

#include "fake_applet.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/library_state.h"
#include "tokenctl/status_words.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMORA_OBJECT_NAMESPACE", ("tokenctl-transport-" + std::to_string(getpid())).c_str(), 1);
    resetLibrary();
    applet = std::make_shared<FakeApplet>();
    installFakeDevices({applet});
    controlState().controller = makeTokenDevice();
  }
  // Makes the applet answer every command but GET RESPONSE with `reply`.
  void answerWith(Bytes reply) {
    applet->override = [reply](const Bytes& apdu) -> std::optional<Bytes> {
      if (apdu[1] == 0xC0) return std::nullopt;
      return reply;
    };
  }
  std::shared_ptr<FakeApplet> applet;
};

struct StatusCase {
  const char* reply;
  S_RESULT result;
  int dataLength;
};

TEST_F(TransportTest, StatusWordTable) {
  const StatusCase cases[] = {
      {"90 00", S_SUCCESS, 0},
      {"01 02 03 90 00", S_SUCCESS, 3},
      {"01 02 03 90 01", S_SUCCESS, 0},  // 90xx succeeds, only 9000 keeps data
      {"63 C2", S_ERR_WRONG_PIN, 0},
      {"63 CF", S_ERR_WRONG_PIN, 0},
      {"63 00", S_ERR_STATUS_WORD, 0},
      {"69 84", S_ERR_PIN_BLOCKED, 0},
      {"69 82", S_ERR_NOT_AUTHORISED, 0},
      {"69 85", S_ERR_STATUS_WORD, 0},
      {"6A 82", S_ERR_STATUS_WORD, 0},
      {"6D 00", S_ERR_STATUS_WORD, 0},
      {"01 02 6A 88", S_ERR_STATUS_WORD, 0},
      {"90", S_SUCCESS, 0},  // one byte: SW1 alone
      {"6A", S_ERR_STATUS_WORD, 0},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.reply);
    answerWith(hex(c.reply));
    EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), c.result);
    EXPECT_EQ(responseLength(), c.dataLength);
  }
  answerWith(hex("63 C2"));
  TOOL_SCardTransmit(apduPinStatusQuery());
  EXPECT_EQ(controlState().sw2, 0xC2);
}

TEST_F(TransportTest, EmptyReplyAndTransportFailures) {
  applet->override = [](const Bytes&) -> std::optional<Bytes> { return Bytes{}; };
  EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_ERR_STATUS_WORD);  // no byte

  currentFakeDevice()->failTransport = true;
  EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_ERR_TRANSPORT);
  // No stale status word survives a failed exchange.
  EXPECT_EQ(controlState().sw1, 0);

  controlState().controller.reset();
  EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_ERR_TRANSPORT);
}

TEST_F(TransportTest, ReplyLongerThanTheRawBufferIsATransportFailure) {
  Bytes big(257, 0xAB);
  big.push_back(0x90);
  big.push_back(0x00);
  answerWith(big);
  EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_ERR_TRANSPORT);
}

TEST_F(TransportTest, ChainedAndDirectRepliesGiveTheSameData) {
  for (bool chained : {false, true}) {
    SCOPED_TRACE(chained ? "chained" : "direct");
    applet->chained = chained;
    applet->log.clear();
    ASSERT_EQ(TOOL_SCardTransmit(apduSelectTokenApplet()), S_SUCCESS);
    ASSERT_EQ(responseLength(), 27);
    EXPECT_EQ(Bytes(responseData(), responseData() + 27), applet->fci);
    EXPECT_EQ(applet->log.size(), chained ? 2u : 1u);
    if (chained) {
      EXPECT_EQ(applet->log[1], hex("00 C0 00 00 1B"));
    }
  }
}

TEST_F(TransportTest, GetResponsePartsAreAppendedAcrossSeveralRounds) {
  // 61 10, then 16 bytes with 61 08, then 8 bytes with 90 00.
  applet->override = [](const Bytes& apdu) -> std::optional<Bytes> {
    if (apdu[1] != 0xC0) return hex("AA 61 10");  // data beside 61xx are dropped
    if (apdu[4] == 0x10) return hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 61 08");
    return hex("10 11 12 13 14 15 16 17 90 00");
  };
  ASSERT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_SUCCESS);
  ASSERT_EQ(responseLength(), 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(responseData()[i], i < 16 ? i : i - 16 + 0x10);
}

TEST_F(TransportTest, GetResponseFailures) {
  struct Case {
    const char* getResponseReply;
    S_RESULT result;
  } cases[] = {
      {"6A 82", S_ERR_STATUS_WORD},
      {"69 82", S_ERR_NOT_AUTHORISED},  // the status word is mapped as any other
      {"90", S_ERR_TRANSPORT},          // one byte
      {"", S_ERR_STATUS_WORD},          // no byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.getResponseReply);
    const Bytes getResponseReply = hex(c.getResponseReply);
    applet->override = [getResponseReply](const Bytes& apdu) -> std::optional<Bytes> {
      return apdu[1] != 0xC0 ? hex("61 10") : getResponseReply;
    };
    EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), c.result);
  }
  // The GET RESPONSE after 61 10 is the exchange that fails.
  applet->override = [](const Bytes&) -> std::optional<Bytes> {
    currentFakeDevice()->failTransport = true;
    return hex("61 10");
  };
  EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_ERR_TRANSPORT);
}

TEST_F(TransportTest, EndlessChainingStops) {
  // A token that answers every GET RESPONSE with `partBytes` and 61 00; the
  // library must give up, at the response buffer or at a part that brings
  // nothing (the token would be asked forever). A stand-in 90 00 after
  // many rounds ends a library that does neither.
  struct Case {
    size_t partBytes;
    int rounds;
  } cases[] = {
      {256, 13},  // 12 parts of 256 fit in 3,096 bytes, the 13th does not
      {0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partBytes);
    int rounds = 0;
    applet->override = [&rounds, &c](const Bytes& apdu) -> std::optional<Bytes> {
      if (apdu[1] != 0xC0) return hex("61 00");
      if (++rounds > 100000) return hex("90 00");
      Bytes part(c.partBytes, 0x5A);
      part.push_back(0x61);
      part.push_back(0x00);
      return part;
    };
    EXPECT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_ERR_STATUS_WORD);
    EXPECT_LE(responseLength(), static_cast<int>(kResponseCapacity));
    EXPECT_EQ(rounds, c.rounds);
  }
}

TEST_F(TransportTest, TheExchangeReleasesTheTransactionItTook) {
  EXPECT_FALSE(Transaction::heldByThisThread());
  {
    Transaction outer;
    ASSERT_EQ(TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)), S_SUCCESS);
    EXPECT_TRUE(Transaction::heldByThisThread());
  }
  EXPECT_FALSE(Transaction::heldByThisThread());
}

}  // namespace
