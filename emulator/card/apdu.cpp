/*
 * Splits a raw command APDU into header, data and expected length, asking takesLe whether the
 * fifth byte counts reply bytes or data bytes.
 */
#include "emulator/card/apdu.h"

namespace emu {

bool takesLe(uint8_t cla, uint8_t ins) {
  if (cla == 0x00) return ins == 0xCA || ins == 0xB0 || ins == 0x84 || ins == 0xC0;
  if (cla == 0xA4) return ins == 0xFA;
  if (cla == 0x90) return ins == 0xFE;
  return false;
}

std::optional<Command> parseCommand(const Bytes& apdu) {
  if (apdu.size() < 4) return std::nullopt;
  Command c;
  c.cla = apdu[0];
  c.ins = apdu[1];
  c.p1 = apdu[2];
  c.p2 = apdu[3];
  if (apdu.size() == 4) return c;
  const size_t p3 = apdu[4];
  if (takesLe(c.cla, c.ins)) {
    if (apdu.size() > 6) return std::nullopt;
    c.le = p3 == 0 ? 256 : static_cast<int>(p3);
    return c;
  }
  // With P3 05 the data end at 10, so total lengths 10 and 11 pass and others are refused.
  const size_t end = 5 + p3;
  if (apdu.size() != end && apdu.size() != end + 1) return std::nullopt;
  c.data.assign(apdu.begin() + 5, apdu.begin() + static_cast<long>(end));
  return c;
}

}  // namespace emu
