// The test controls, by verb. Each takes its arguments as lumora-emuctl
// receives them; the daemon adds "shutdown".
#include <cstdlib>

#include "emulator/core/emulator.h"
#include "emulator/core/hid_protocol.h"
#include "platform/clock.h"

namespace emu {
namespace {

using Args = std::vector<std::string>;

// Base 0 lets strtol choose the radix from the prefix: "0x0421" is 1057, "64" is 64 and "010" is
// 8. The whole text must be consumed, so "12a" fails. `out` is written even when the answer is
// false, so callers must test the result first.
bool parseNumber(const std::string& text, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 0);
  return end && *end == 0;
}

// `slot` is written only on success. The range is checked on the long, before the cast to int
// could lose bits.
bool parseSlot(const std::string& text, int& slot) {
  long n;
  if (!parseNumber(text, n) || n < 0 || n >= kSlotCount) return false;
  slot = static_cast<int>(n);
  return true;
}

// Blanks and colons are dropped before pairing, so "05 01:03" and "050103" both give 05 01 03. No
// digits at all, or an odd number of them, is refused. A bad pair stops the loop with the earlier
// bytes already in `out`.
bool parseHex(const std::string& text, std::vector<uint8_t>& out) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != ':') digits += c;
  }
  if (digits.empty() || digits.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = digits.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

ControlAnswer fail(const std::string& why) { return {false, why}; }
ControlAnswer ok(const std::string& text = "") { return {true, text}; }

const char kUsage[] =
    "verbs:\n"
    "  status\n"
    "  finger DEV F [F...]        queue presentations, one per capture (F: 0..11 | aaa..lll | unknown | fake | none)\n"
    "  finger DEV --standing F    a finger every capture sees while the queue is empty (none withdraws it)\n"
    "  finger DEV --clear         withdraw queued and standing fingers\n"
    "  plug DEV | unplug DEV\n"
    "  product DEV PID            e.g. 0x0421\n"
    "  report-size DEV 64|512\n"
    "  inject DEV HEX status CODE [COUNT]   answer the next COUNT commands whose bytes 1.. start with HEX with CODE\n"
    "  inject DEV HEX delay MS [COUNT]      hold their replies back MS milliseconds\n"
    "  inject DEV --clear\n"
    "  trace [--clear]\n"
    "  factory-reset [DEV]\n"
    "  card DEV JSON              the secure element's own controls\n"
    "  shutdown\n";

}  // namespace

// Tries the verbs one after the other. Status, trace and factory-reset come first because they
// work without a device number; the verbs below the slot check need one.
ControlAnswer Emulator::control(const Args& args) {
  if (args.empty() || args[0] == "help") return ok(kUsage);
  const std::string& verb = args[0];
  const size_t n = args.size();
  int slot = 0;
  // Parsed once for all verbs, without failing yet: for "trace --clear" the second argument is no
  // device.
  const bool hasSlot = n >= 2 && parseSlot(args[1], slot);

  if (verb == "status") {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& d : devices_) devices.push_back(d->describe());
    return ok(devices.dump(1) + "\n");
  }
  if (verb == "trace") {
    if (n >= 2 && args[1] == "--clear") {
      trace_.clear();
      return ok();
    }
    return ok(trace_.dump());
  }
  if (verb == "factory-reset") {
    // After a failed parse `slot` is still 0, so without this test a mistyped number would reset
    // device 0.
    if (n >= 2 && !hasSlot) return fail("factory-reset: bad device " + args[1]);
    for (int i = 0; i < kSlotCount; ++i) {
      if (n < 2 || i == slot) devices_[i]->factoryReset();
    }
    return ok();
  }
  if (!hasSlot) return fail(n < 2 ? verb + ": device 0..3 missing" : verb + ": bad device " + args[1]);
  Device& d = *devices_[slot];

  if (verb == "finger") {
    if (n < 3) return fail("finger: what to present is missing");
    if (args[2] == "--clear") {
      d.clearFingers();
      return ok();
    }
    const bool standing = args[2] == "--standing";
    if (standing && n != 4) return fail("finger --standing takes one finger");
    std::vector<Finger> fingers;
    // All names are parsed before the first is presented, so one bad name leaves the queue as it
    // was.
    for (size_t i = standing ? 3 : 2; i < n; ++i) {
      Finger f;
      if (!parseFinger(args[i], f)) return fail("finger: not a finger: " + args[i]);
      fingers.push_back(f);
    }
    // Presenting can finish a capture that is already waiting, which puts its reply in an outbox;
    // poll() runs before this verb answers.
    for (const auto& f : fingers) d.presentFinger(f, standing, plat::tickCount());
    poll();
    return ok();
  }
  if (verb == "plug") {
    d.plug();
    trace_.line("dev" + std::to_string(slot) + " plugged");
    return ok();
  }
  if (verb == "unplug") {
    // Goes through the emulator's own unplug, since the device's returns the ids of the handles
    // that died and its caller has to deal with them.
    if (d.plugged()) unplug(slot);
    return ok();
  }
  if (verb == "product") {
    long pid;
    if (n != 3 || !parseNumber(args[2], pid) || pid <= 0 || pid > 0xFFFF) return fail("product: product id missing or bad");
    d.productId = static_cast<uint16_t>(pid);
    // The product id is a plain public field, so the device cannot notice the change; the
    // emulator's own flag records it.
    dirty_ = true;
    return ok();
  }
  if (verb == "report-size") {
    long size;
    if (n != 3 || !parseNumber(args[2], size) || !validReportSize(static_cast<int>(size)))
      return fail("report-size: 64 or 512");
    // Replies already in an outbox keep the size they were built with; reports built from now on
    // use the new one.
    d.reportSize = static_cast<int>(size);
    dirty_ = true;
    return ok();
  }
  if (verb == "inject") {
    if (n == 3 && args[2] == "--clear") {
      d.clearInjections();
      return ok();
    }
    Injection inj;
    long value = 0, count = 1;
    // At most 63 prefix bytes, because the rule is compared with bytes 1..63 of a command. COUNT
    // is optional and stays 1 when left out.
    if (n < 5 || n > 6 || !parseHex(args[2], inj.prefix) || inj.prefix.size() > 63 ||
        (args[3] != "status" && args[3] != "delay") || !parseNumber(args[4], value) ||
        (n == 6 && (!parseNumber(args[5], count) || count < 1)))
      return fail("inject: DEV HEX status CODE [COUNT] | DEV HEX delay MS [COUNT] | DEV --clear");
    inj.delay = args[3] == "delay";
    // A status travels as one signed byte, hence -128..127; a delay only has to be non-negative.
    if (inj.delay ? value < 0 : (value < -128 || value > 127)) return fail("inject: value out of range");
    inj.value = static_cast<int>(value);
    inj.remaining = static_cast<int>(count);
    // Rules are matched in the order they were added, so an older one with the same prefix is used
    // up first.
    d.addInjection(std::move(inj));
    return ok();
  }
  if (verb == "card") {
    if (n != 3) return fail("card: DEV JSON");
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // tests.
    nlohmann::json request = nlohmann::json::parse(args[2], nullptr, false);
    if (request.is_discarded()) return fail("card: not JSON: " + args[2]);
    const nlohmann::json answer = d.cardControl(request);
    // cardControl() turns exceptions into an "error" member, so this one test covers them as well
    // as errors the card reports itself.
    if (answer.contains("error")) return fail(answer.dump());
    return ok(answer.dump() + "\n");
  }
  return fail("unknown verb " + verb + "\n" + kUsage);
}

}  // namespace emu
