// Whatever arrives from the host, the card answers with at least a status
// word and keeps working: random headers, lengths and data over every
// instruction both applets know.
#include <random>

#include "tests/emulator_card/card_harness.h"

namespace cardtest {
namespace {

TEST_F(CardTest, RandomApdusAlwaysGetAStatusWord) {
  control({{"cmd", "load-slot"}, {"slot", 0}, {"generate", 1024}});
  const uint8_t known[][2] = {{0x00, 0xA4}, {0x00, 0xB0}, {0x00, 0xD6}, {0x00, 0xCA}, {0x00, 0xDA}, {0x00, 0x20},
                              {0x00, 0x84}, {0x00, 0x82}, {0x00, 0xC0}, {0x90, 0x24}, {0x90, 0x46}, {0x90, 0x2A},
                              {0x90, 0x2E}, {0x90, 0x3C}, {0x90, 0x0C}, {0x90, 0x88}, {0x90, 0xFE}, {0xA4, 0xFA},
                              {0xA4, 0xFC}, {0xFE, 0x66}};
  std::mt19937 rng(20261219);
  auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
  for (int round = 0; round < 3000; ++round) {
    if (round % 500 == 0) {
      send(round % 1000 == 0 ? "00A4040007D4106509900080" : "00A4040007D4106509900050");
      control({{"cmd", "set-reply-mode"}, {"mode", round % 1500 == 0 ? "chained" : "direct"}});
    }
    const auto& ins = known[rng() % (sizeof known / sizeof known[0])];
    // Mostly the small parameter values the commands use, sometimes any.
    Bytes apdu = {ins[0], ins[1], static_cast<uint8_t>(rng() % 4 ? byte() % 0x20 : byte()), byte()};
    const size_t extra = rng() % 3 == 0 ? rng() % 300 : rng() % 8;
    for (size_t i = 0; i < extra; ++i) apdu.push_back(i == 0 && rng() % 2 ? static_cast<uint8_t>(extra - 1) : byte());
    if (apdu[1] == 0x46 && rng() % 8) apdu[3] = 0x33;  // keep key generation rare
    const Bytes reply = card.transmit(apdu);
    ASSERT_GE(reply.size(), 2u) << hex(apdu);
    ASSERT_LE(reply.size(), 258u) << hex(apdu);
  }
  selectToken();
  EXPECT_EQ(swOf("00CA019201"), "9000") << "still answering";
}

}  // namespace
}  // namespace cardtest
