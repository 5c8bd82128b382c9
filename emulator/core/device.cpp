/*
 * Turns the raw reports of a host into sensor actions, secure-element exchanges and replies.
 * onReport() is the way in: a command passes the injection rules and reaches command(), while
 * data-out chunks are gathered by dataOut() until runDataOut() can act on the whole. Replies are
 * not sent on the spot but queued in the handle's outbox with a release time, and release()
 * delivers them once they are due. Sensor, card and the single pending capture are shared by all
 * handles of the device; data-out phases, APDU responses and outboxes belong to one handle.
 * Changes to saved state raise dirty_, which takeDirty() reads and clears.
 */
#include "emulator/core/device.h"

#include <algorithm>
#include <cstring>

#include "emulator/core/hid_protocol.h"
#include "platform/secure.h"

namespace emu {
namespace {

// A text field of a request: up to `size` bytes, ending at the first NUL.
std::string textField(const uint8_t* p, size_t size) {
  // A field filled to its last byte has no NUL, so the size bound ends the scan: 16 letters in a
  // 16-byte field all count.
  size_t n = 0;
  while (n < size && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Text longer than the field is cut, without a closing NUL; after shorter text the bytes keep what
// they held, zero in the callers here. `value` must already reach offset + size.
void putText(std::vector<uint8_t>& value, size_t offset, size_t size, const std::string& text) {
  for (size_t i = 0; i < size && i < text.size(); ++i) value[offset + i] = static_cast<uint8_t>(text[i]);
}

// Packs the four bytes in the order they have in a command report, so the result compares directly
// with readBe32() of bytes 1..4. Being constexpr, it can serve as a case label.
constexpr uint32_t key(uint8_t type, uint8_t code, uint8_t sub1, uint8_t sub2) {
  return (uint32_t(type) << 24) | (uint32_t(code) << 16) | (uint32_t(sub1) << 8) | sub2;
}

// Data-out phases longer than this are refused: the host sends APDUs and
// five-byte power commands, nothing near this size.
constexpr uint32_t kMaxDataOut = 1u << 20;
// Bytes 3 and 4 of the command that opens the phase: 03 09 for an APDU, against 01 09 and 02 09
// for power on and off.
constexpr uint16_t kApduSubCode = 0x0309;

}  // namespace

// The card exists from construction on, plugged in or not, so the other methods use card_ without
// a null test.
Device::Device(int slot, Trace& trace) : slot_(slot), trace_(trace) { powerCycleCard(); }
Device::~Device() = default;

// Builds the card on first use and again after factoryReset() has dropped it. The trace callback
// captures `this`, which stays valid because a Device can be neither copied nor moved.
void Device::powerCycleCard() {
  if (!card_) {
    card_ = std::make_unique<Card>();
    card_->setTrace([this](const std::string& line) { trace_.line("dev" + std::to_string(slot_) + " card " + line); });
  }
  card_->powerCycle();
}

void Device::plug() {
  // Plugging in a device that is already plugged must not power-cycle the card under its open
  // handles.
  if (plugged_) return;
  plugged_ = true;
  dirty_ = true;
  powerCycleCard();
}

// The ids are collected before the map is cleared, and queued reports vanish with their handles.
// Injection rules survive. The card is left alone here and power-cycled at the next plug().
std::vector<HandleId> Device::unplug() {
  std::vector<HandleId> gone;
  for (const auto& [id, h] : handles_) gone.push_back(id);
  handles_.clear();
  capture_.reset();
  busyUntil_ = 0;
  sensor_.clearImage();
  if (plugged_) dirty_ = true;
  plugged_ = false;
  return gone;
}

// operator[] creates an empty Handle; an id that is already attached keeps its state.
void Device::attach(HandleId handle) { handles_[handle]; }

void Device::detach(HandleId handle) {
  // A capture left behind by its handle would make the device refuse new captures from other
  // handles until the time-out.
  if (capture_ && capture_->handle == handle) capture_.reset();
  handles_.erase(handle);
}

bool Device::takeDirty() {
  const bool d = dirty_;
  dirty_ = false;
  return d;
}

// busyUntil_ only matters for an identify command whose reply is held back; a pending capture
// counts as busy by itself.
bool Device::busy(uint64_t now) const { return capture_.has_value() || now < busyUntil_; }

// The first matching rule in order of insertion wins. Comparison starts after the report id, and
// the 63-byte limit keeps it inside the 64 bytes onReport() guarantees. The pointer is valid only
// until injections_ changes.
const Injection* Device::matchInjection(const uint8_t* request) {
  for (const auto& inj : injections_) {
    if (inj.prefix.size() <= 63 && std::equal(inj.prefix.begin(), inj.prefix.end(), request + 1)) return &inj;
  }
  return nullptr;
}

void Device::onReport(HandleId id, const uint8_t* data, size_t length, uint64_t now) {
  auto it = handles_.find(id);
  if (it == handles_.end() || length == 0) return;
  // Must run before the report is handled: traceableBytes() looks at nextChunk as it was before
  // dataOut() counts this chunk.
  trace_.report(slot_, id, true, data, length, traceableBytes(it->second, data, length));
  // Requests use bytes 1..63 and are zero after that: read them from a
  // zero-padded copy so a short write cannot make the parser overrun.
  plat::SecureBytes report(std::max<size_t>(length, std::max(reportSize, 64)), 0);
  std::memcpy(report.data(), data, length);
  Handle& h = it->second;
  // Passes the received length, not that of the padded copy, so that padding is never taken for
  // payload.
  if (report[0] == kIdDataOut) return dataOut(h, id, report.data(), length, now);
  if (report[0] != kIdCommand) return;
  // A new command abandons a data-out phase the host did not finish.
  h.dataOut = DataOut{};
  Request r{id, report.data(), now};
  if (const Injection* inj = matchInjection(report.data())) {
    // Copied because the erase below may destroy the original. A rule with remaining 1 drops to 0
    // and is gone after this command.
    const Injection rule = *inj;
    auto pos = injections_.begin() + (inj - injections_.data());
    if (--pos->remaining <= 0) injections_.erase(pos);
    // The command does not run at all. For an APDU command this means no data-out phase opens, and
    // chunks the host sends anyway are dropped by dataOut().
    if (!rule.delay) return reply(r, static_cast<int8_t>(rule.value));
    // A delay does not postpone the work: the command runs now and only its replies carry the
    // later time.
    r.releaseAt = now + static_cast<uint64_t>(std::max(rule.value, 0));
  }
  command(h, r, now);
}

// Returns how many leading bytes of the report may appear in the trace. Only chunks of an active
// APDU phase can be restricted. The decision is made on the first chunk and kept in d.secret,
// because later chunks carry no APDU header to judge by.
size_t Device::traceableBytes(Handle& h, const uint8_t* data, size_t length) {
  DataOut& d = h.dataOut;
  if (data[0] != kIdDataOut || !d.active || d.subCode != kApduSubCode || length <= kHeaderBytes) return Trace::kAllBytes;
  constexpr size_t kApduHeader = 5;
  if (d.nextChunk == 0) {
    // The first chunk starts with the APDU's header: it tells what follows.
    d.secret = plat::apduSecrecy(data + kHeaderBytes, length - kHeaderBytes).commandData;
    return d.secret ? kHeaderBytes + kApduHeader : Trace::kAllBytes;
  }
  return d.secret ? kHeaderBytes : Trace::kAllBytes;
}

// Relies on the zero-padded copy of at least 64 bytes: the furthest field, the login's second
// text, ends at byte 53. Cases that queue their own replies, such as a capture, may return without
// an immediate one.
void Device::command(Handle& h, const Request& r, uint64_t now) {
  const uint8_t* q = r.bytes;
  const uint32_t k = readBe32(q + 1);
  // The mask ignores byte 3, which may hold any value in this command. A switch cannot express
  // that, so the test stands before it.
  if ((k & 0xFFFF00FF) == key(kPacCmd, 0x21, 0, 0x05)) {  // enrol the last extracted template
    const int8_t status = sensor_.enrollLastTemplate(textField(q + 6, 16));
    if (status == rc::kSuccess) dirty_ = true;
    return reply(r, status);
  }
  switch (k) {
    case key(kPacGet, 0x11, 0, 0):  // report-size query
      return reply(r, rc::kSuccess, {static_cast<uint8_t>(reportSize == 64 ? 1 : 2)});
    case key(kPacCmd, 0x10, 0, 0x01):  // sensor login
      return reply(r, sensor_.login(textField(q + 6, 16), textField(q + 22, 32)));
    case key(kPacGet, 0x06, 0, 0): {  // device information
      // Fixed layout of 49 bytes: texts at 0, 16, 32 and 40, then one byte at 48. Unused text
      // bytes stay zero.
      std::vector<uint8_t> value(49, 0);
      putText(value, 0, 16, "Lumora");
      putText(value, 16, 16, "Token Emulator");
      putText(value, 32, 8, "1.00");
      putText(value, 40, 8, "EMU-" + std::to_string(slot_));
      value[48] = 1;
      return reply(r, rc::kSuccess, value);
    }
    case key(kPacGet, 0x13, 0, 0):  // protocol version: minor, major
      return reply(r, rc::kSuccess, {0, 1});
    case key(kPacGet, 0x16, 0, 0x01): {  // database information
      // Both counts go out high byte first: 300 users become 01 2C.
      const uint16_t users = sensor_.userCount(), templates = sensor_.templateCount();
      return reply(r, rc::kSuccess,
                   {uint8_t(users >> 8), uint8_t(users), uint8_t(templates >> 8), uint8_t(templates)});
    }
    case key(kPacCmd, 0x06, 0, 0x21): {  // user list
      const std::string text = sensor_.userListText();
      return replyWithData(r, std::vector<uint8_t>(text.begin(), text.end()));
    }
    case key(kPacCmd, 0x10, 0, 0x04): {  // add user
      const int8_t status = sensor_.addUser(textField(q + 6, 16));
      if (status == rc::kSuccess) dirty_ = true;
      return reply(r, status);
    }
    case key(kPacCmd, 0x10, 0x08, 0x05): {  // delete user
      const int8_t status = sensor_.deleteUser(textField(q + 6, 16));
      if (status == rc::kSuccess) dirty_ = true;
      return reply(r, status);
    }
    case key(kPacCmd, 0x10, 0x01, 0x05):  // delete all users but the login user
      sensor_.deleteAllUsers();
      dirty_ = true;
      return reply(r, rc::kSuccess);
    case key(kPacCmd, 0x01, 0, 0x01):  // capture one image
      return startCapture(r, now);
    case key(kPacCmd, 0x01, 0, 0x10):  // stop the capture
      if (!capture_) return reply(r, rc::kCaptureNotRunning);
      reply(r, rc::kSuccess);  // the stopper's reply first, then the capture's
      sensor_.clearImage();
      // The aborted status goes to the handle that started the capture, which need not be the one
      // that stopped it.
      return endCapture(rc::kCaptureAborted, now);
    case key(kPacGet, 0x07, 0, 0x03):  // live-finger level
      return reply(r, rc::kSuccess, {sensor_.lfdLevel});
    case key(kPacSet, 0x07, 0, 0x03):
      sensor_.lfdLevel = q[6];
      dirty_ = true;
      return reply(r, rc::kSuccess);
    case key(kPacGet, 0x07, 0, 0x01):  // capture time-out
      return reply(r, rc::kSuccess, {uint8_t(sensor_.captureTimeoutMs >> 8), uint8_t(sensor_.captureTimeoutMs)});
    case key(kPacSet, 0x07, 0, 0x01):
      // High byte first: 13 88 sets 5000 ms. Zero is stored as it is and makes startCapture() use
      // the default.
      sensor_.captureTimeoutMs = static_cast<uint16_t>((q[6] << 8) | q[7]);
      dirty_ = true;
      return reply(r, rc::kSuccess);
    case key(kPacGet, 0x15, 0, 0x02):  // last status
      return reply(r, sensor_.lastStatus(), {static_cast<uint8_t>(sensor_.lastStatus())});
    case key(kPacCmd, 0x03, 0, 0x01):  // extract a template from the captured image
      return reply(r, sensor_.extract());
    case key(kPacCmd, 0x22, 0, 0x02): {  // identify the last template
      std::string matched;
      const int8_t status = sensor_.identifyLastTemplate(matched);
      // Keeps the device-state query answering busy until a delayed result is released. Without a
      // delay releaseAt equals `now`, and the device is not busy.
      busyUntil_ = std::max(busyUntil_, r.releaseAt);
      // Byte 0 stays zero and the matched name fills bytes 1..16. On failure no value is sent,
      // only the status.
      std::vector<uint8_t> value(17, 0);
      putText(value, 1, 16, matched);
      return reply(r, status, status == rc::kSuccess ? value : std::vector<uint8_t>{});
    }
    case key(kPacSet, 0x0F, 0, 0x01):
    case key(kPacSet, 0x0F, 0, 0x02):
    case key(kPacSet, 0x0F, 0, 0x03):
    case key(kPacSet, 0x0F, 0, 0x04):  // reset data
      sensor_.clearImage();
      return reply(r, rc::kSuccess);
    case key(kPacGet, 0x0D, 0, 0x01):  // device state
      return reply(r, rc::kSuccess, {static_cast<uint8_t>(busy(now) ? 101 : 0)});
    case key(kPacCmd, 0x05, 0x01, 0x09):  // secure element power on
    case key(kPacCmd, 0x05, 0x02, 0x09):  // power off
    case key(kPacCmd, 0x05, 0x03, 0x09):  // APDU
      return sendCommand(h, r);
    case key(kPacCmd, 0x06, 0, 0x64):  // answer to reset
      return replyWithData(r, card_->answerToReset());
    case key(kPacCmd, 0x06, 0, 0x63): {  // APDU response
      if (!h.apduResponse) return reply(r, rc::kBufferNotReady);
      // A response can be fetched once: it is moved out and the slot emptied, so a second fetch
      // gets kBufferNotReady until another APDU has run.
      std::vector<uint8_t> response = std::move(*h.apduResponse);
      h.apduResponse.reset();
      Request held = r;
      // Two delays can apply, one on this command and one from the card; the later wins. With 1200
      // and 1500 the reply leaves at 1500.
      held.releaseAt = std::max(r.releaseAt, h.apduReadyAt);
      replyWithData(held, response, h.apduResponseSecret);
      // The bytes have been copied into the outbox reports by now, so this buffer can be wiped.
      plat::secureZero(response.data(), response.size());
      return;
    }
    default:
      return reply(r, rc::kUnsupported);
  }
}

// Opens a data-out phase. Bytes 6..9 give its length, high byte first: 00 00 01 05 announces 261
// bytes. The command is acknowledged at once; the outcome of an APDU is fetched later with a
// command of its own.
void Device::sendCommand(Handle& h, const Request& r) {
  const uint32_t length = readBe32(r.bytes + 6);
  if (length > kMaxDataOut) return reply(r, rc::kDataOverflow);
  const uint16_t subCode = static_cast<uint16_t>((r.bytes[3] << 8) | r.bytes[4]);
  reply(r, rc::kSuccess);
  // With no data to follow, no chunk would ever trigger the run, so it happens here. Passing
  // releaseAt as the time makes a delay at the card count from the acknowledgement.
  if (length == 0) return runDataOut(h, r.handle, subCode, {}, r.releaseAt);
  h.dataOut = DataOut{true, subCode, length, 0, {}};
  h.dataOut.bytes.reserve(length);  // grown in place: no unwiped copies of the APDU
}

void Device::dataOut(Handle& h, HandleId id, const uint8_t* data, size_t length, uint64_t now) {
  DataOut& d = h.dataOut;
  if (!d.active) return trace_.line("dev" + std::to_string(slot_) + " h" + std::to_string(id) + " data out without a command, dropped");
  // The chunk number has 14 bits, six from byte 3 and eight from byte 4: 01 02 is chunk 258. The
  // expected count is masked the same way, so 16383 is followed by 0.
  const uint16_t chunk = static_cast<uint16_t>(((data[3] & 0x3F) << 8) | data[4]);
  if (data[1] != kPacDataOut || data[2] != 0 || chunk != (d.nextChunk & 0x3FFF)) {
    trace_.line("dev" + std::to_string(slot_) + " h" + std::to_string(id) + " data out chunk out of order, phase dropped");
    // Back to idle: the remaining chunks of this phase are dropped too, until a new command opens
    // another.
    d = DataOut{};
    return;
  }
  ++d.nextChunk;
  const size_t payload = static_cast<size_t>(reportSize) - kHeaderBytes;
  const size_t given = length > kHeaderBytes ? std::min(length - kHeaderBytes, payload) : 0;
  // What is still missing of the announced length. With 100 expected and 60 held this is 40, and
  // whatever follows in the report is filler.
  const size_t wanted = d.expected - std::min<size_t>(d.expected, d.bytes.size());
  d.bytes.insert(d.bytes.end(), data + kHeaderBytes, data + kHeaderBytes + std::min(given, wanted));
  // The flag ends the phase, not the byte count: if fewer bytes than announced have arrived, those
  // are what runs.
  if (!(data[3] & kLastChunk)) return;
  const uint16_t subCode = d.subCode;
  std::vector<uint8_t> bytes = std::move(d.bytes);
  // The phase is closed before the data runs, so the handle is already idle when the card is
  // called.
  d = DataOut{};
  runDataOut(h, id, subCode, std::move(bytes), now);
}

void Device::runDataOut(Handle& h, HandleId id, uint16_t subCode, std::vector<uint8_t> bytes, uint64_t now) {
  if (subCode != kApduSubCode) {  // power on or off: the element starts afresh
    powerCycleCard();
    dirty_ = true;
    return;
  }
  // The card traces each APDU itself, with PIN and key data withheld.
  const std::string who = "dev" + std::to_string(slot_) + " h" + std::to_string(id);
  trace_.line(who + " apdu of " + std::to_string(bytes.size()) + " bytes");
  // Asked while the bytes are still there, since they are wiped below. The answer is stored beside
  // the response because a later command fetches it and must know what to withhold from the trace.
  h.apduResponseSecret = apduSecrecy_.command(bytes.data(), bytes.size()).replyData;
  std::vector<uint8_t> response;
  // An exception becomes an ordinary status word. If it escaped, the wipe below would be skipped
  // and the host would find no response to this APDU.
  try {
    response = card_->transmit(bytes);
  } catch (const std::exception& e) {
    trace_.line(who + " card failed: " + e.what());
    response = {0x6F, 0x00};  // no precise diagnosis
  }
  plat::secureZero(bytes.data(), bytes.size());
  // A delay injected at the card holds the response back; it is not dropped.
  h.apduReadyAt = now + card_->lastReplyDelayMs();
  // Replaces a response of this handle that was never fetched.
  h.apduResponse = std::move(response);
  dirty_ = true;
}

// Reads only bytes 1..4 of the request, which is why a capture can keep a five-byte copy of it. A
// handle that is gone by now is skipped silently.
void Device::replyTo(HandleId id, const uint8_t* request, uint64_t releaseAt, int8_t status,
                     const std::vector<uint8_t>& value) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return;
  std::vector<uint8_t> report(static_cast<size_t>(reportSize), 0);
  report[0] = kIdReply;
  report[1] = request[1] | kPacEcho;
  report[2] = request[2];
  report[3] = request[3];
  report[4] = request[4];
  report[5] = static_cast<uint8_t>(status);
  // The value is cut to what fits behind the header; the rest of the report stays zero. Longer
  // data has to go through replyWithData().
  std::copy_n(value.begin(), std::min(value.size(), report.size() - kHeaderBytes), report.begin() + kHeaderBytes);
  it->second.outbox.push_back({releaseAt, std::move(report)});
}

void Device::reply(const Request& r, int8_t status, const std::vector<uint8_t>& value) {
  replyTo(r.handle, r.bytes, r.releaseAt, status, value);
}

// Queues a reply whose value is the total length in four bytes, then the data in numbered chunks.
// All share one release time and stay in order. The handle must still be attached, since at()
// throws otherwise.
void Device::replyWithData(const Request& r, const std::vector<uint8_t>& data, bool secret) {
  std::vector<uint8_t> total(4);
  writeBe32(total.data(), static_cast<uint32_t>(data.size()));
  reply(r, rc::kSuccess, total);
  Handle& h = handles_.at(r.handle);
  const size_t payload = static_cast<size_t>(reportSize) - kHeaderBytes;
  // Rounds up, and empty data still gets one chunk, so the host always sees a last-chunk flag.
  // With a payload of 50, 120 bytes would take three chunks of 50, 50 and 20.
  const size_t chunks = std::max<size_t>(1, (data.size() + payload - 1) / payload);
  for (size_t c = 0; c < chunks; ++c) {
    std::vector<uint8_t> report(static_cast<size_t>(reportSize), 0);
    report[0] = kIdDataIn;
    report[1] = kPacDataIn;
    const uint16_t number = static_cast<uint16_t>(c & 0x3FFF);
    report[3] = static_cast<uint8_t>((number >> 8) | (c + 1 == chunks ? kLastChunk : 0));
    report[4] = static_cast<uint8_t>(number);
    const size_t from = c * payload;
    const size_t n = std::min(payload, data.size() - std::min(from, data.size()));
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n, report.begin() + kHeaderBytes);
    h.outbox.push_back({r.releaseAt, std::move(report), secret ? kHeaderBytes : Trace::kAllBytes});
  }
}

// No reply is queued when the capture starts; it comes from endCapture(). A finger already
// available finishes it at once, a queued "none" makes it run into its time-out, and with nothing
// available it waits for presentFinger().
void Device::startCapture(const Request& r, uint64_t now) {
  if (capture_) return reply(r, rc::kIsCapturing);
  sensor_.clearImage();
  const std::optional<Finger> finger = sensor_.takeFinger();
  const uint64_t timeout = sensor_.captureTimeoutMs ? sensor_.captureTimeoutMs : Sensor::kDefaultCaptureTimeoutMs;
  // The delay is stored as a duration because the moment the capture ends is not known yet.
  // releaseAt is never before `now`, so the subtraction cannot wrap.
  capture_ = Capture{r.handle, {}, now + timeout, r.releaseAt - now, finger && finger->kind == Finger::None};
  // r.bytes points into a buffer that dies when onReport() returns, so the bytes the reply needs
  // are copied.
  std::memcpy(capture_->request, r.bytes, 5);
  if (finger && finger->kind != Finger::None) finishCapture(*finger, now);
}

void Device::finishCapture(const Finger& finger, uint64_t now) {
  sensor_.captured(finger);
  dirty_ = true;  // the unknown-finger counter moved
  endCapture(rc::kSuccess, now);
}

// Needs a pending capture. It is copied and cleared first, then answered on the handle that
// started it. A delay counts from the end: ending at 5000 with 200 ms, the reply leaves at 5200.
void Device::endCapture(int8_t status, uint64_t now) {
  const Capture c = *capture_;
  capture_.reset();
  replyTo(c.handle, c.request, now + c.delayMs, status, {});
}

void Device::presentFinger(const Finger& finger, bool standing, uint64_t now) {
  if (standing) sensor_.setStandingFinger(finger);
  else sensor_.queueFinger(finger);
  // While a capture runs out its time after a "none", new fingers stay with the sensor for later
  // captures.
  if (!capture_ || capture_->waitsForTimeout) return;
  // Takes the finger back from the sensor instead of using the argument, so the sensor decides
  // which one comes next.
  const std::optional<Finger> next = sensor_.takeFinger();
  if (!next) return;
  if (next->kind == Finger::None) capture_->waitsForTimeout = true;
  else finishCapture(*next, now);
}

void Device::tick(uint64_t now) {
  // Due at the deadline itself, not just after it: a caller that wakes exactly at nextDeadline()
  // must find the capture expired.
  if (capture_ && now >= capture_->deadline) endCapture(rc::kCaptureTimeout, now);
}

// Only the front of an outbox is looked at, which keeps the order: a report due at 1000 behind one
// held until 1200 also waits until 1200. `deliver` must not detach handles of this device, as the
// loop still refers to them.
void Device::release(uint64_t now, const std::function<void(HandleId, std::vector<uint8_t>)>& deliver) {
  for (auto& [id, h] : handles_) {
    while (!h.outbox.empty() && h.outbox.front().releaseAt <= now) {
      std::vector<uint8_t> report = std::move(h.outbox.front().report);
      const size_t clearBytes = h.outbox.front().clearBytes;
      h.outbox.pop_front();
      trace_.report(slot_, id, false, report.data(), report.size(), clearBytes);
      deliver(id, std::move(report));
    }
  }
}

// Looks at the front of each outbox only, matching release(). Empty when neither a capture nor a
// report is pending.
std::optional<uint64_t> Device::nextDeadline() const {
  std::optional<uint64_t> next;
  auto consider = [&](uint64_t t) { next = next ? std::min(*next, t) : t; };
  if (capture_) consider(capture_->deadline);
  for (const auto& [id, h] : handles_) {
    if (!h.outbox.empty()) consider(h.outbox.front().releaseAt);
  }
  return next;
}

nlohmann::json Device::cardControl(const nlohmann::json& request) {
  // Set before the call, so a request that throws after changing something is still saved.
  dirty_ = true;
  try {
    return card_->control(request);
  } catch (const std::exception& e) {
    return {{"error", e.what()}};
  }
}

// Handles stay attached and queued reports are still delivered, but a pending capture ends without
// a reply. Product id, report size and the plugged state are kept.
void Device::factoryReset() {
  sensor_.factoryReset();
  capture_.reset();
  busyUntil_ = 0;
  injections_.clear();
  for (auto& [id, h] : handles_) h.apduResponse.reset();
  // The card keeps its per-token factory settings when it can reset itself.
  const nlohmann::json answer = card_->control({{"cmd", "factory-reset"}});
  // A card that answers with an error is thrown away, and powerCycleCard() builds a new one in its
  // place.
  if (answer.contains("error")) card_.reset();
  powerCycleCard();
  dirty_ = true;
}

nlohmann::json Device::describe() const {
  char product[8];
  // "0x" plus four digits and the NUL take 7 bytes, so any 16-bit id fits.
  snprintf(product, sizeof product, "0x%04X", productId);
  return {{"slot", slot_},       {"plugged", plugged_},
          {"product", product},  {"reportSize", reportSize},
          {"handles", handles_.size()}, {"capturePending", capture_.has_value()},
          {"users", sensor_.userListText()}, {"templates", sensor_.templateCount()},
          {"lfdLevel", sensor_.lfdLevel}, {"captureTimeoutMs", sensor_.captureTimeoutMs},
          {"injections", injections_.size()}};
}

// Open handles, a pending capture and injection rules belong to the running session and are not
// saved.
nlohmann::json Device::save() const {
  return {{"product", productId}, {"reportSize", reportSize}, {"plugged", plugged_},
          {"sensor", sensor_.save()}, {"card", card_->save()}};
}

// Missing members get defaults, and an invalid report size falls back to 64; a member of the wrong
// type makes value() throw. plugged_ is set directly, so loading does not raise dirty_.
void Device::load(const nlohmann::json& state) {
  productId = state.value("product", uint16_t{0x0420});
  const int size = state.value("reportSize", 64);
  reportSize = validReportSize(size) ? size : 64;
  plugged_ = state.value("plugged", false);
  sensor_.load(state.value("sensor", nlohmann::json::object()));
  if (state.contains("card")) card_->load(state["card"]);
  card_->powerCycle();
}

}  // namespace emu
