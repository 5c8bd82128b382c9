/*
 * Creates, resets, saves and restores the card's lasting state. manufacture() draws an identity
 * and issuer key, then lets factoryReset() fill the rest; load() sizes its buffers first and then
 * reads the form save() wrote. Files are numbered from 1, four to a slot, and the fourth is tied
 * to the slot's private key. Storage covers kMaxSlots, while file() reaches just the slots the
 * factory settings allow. Bad input is reported by exception, before the caller's settings or
 * state change.
 */
#include "emulator/card/token_state.h"

#include <algorithm>
#include <stdexcept>

#include "emulator/card/hex.h"
#include "platform/random.h"
#include "platform/settings.h"

namespace emu {
namespace {

Bytes emptyDirectory() {
  // Every entry empty ('X') with its fields '0', as a reset token carries it.
  Bytes d(kDirectoryLength, '0');
  d[0] = 'X';
  // The markers fall at 0, 16, 36 and 56. The text part ends at 76 and zeros follow.
  for (size_t entry = 16; entry < 76; entry += 20) d[entry] = 'X';
  std::fill(d.begin() + 76, d.end(), 0);
  return d;
}

// Throws rather than return a buffer that was not filled, since serial number and device key come
// from here.
Bytes randomBytesOrThrow(size_t n) {
  Bytes out(n);
  if (!plat::randomBytes(out.data(), n)) throw std::runtime_error("card: no random source");
  return out;
}

// A value that is not a string throws a JSON exception instead, which load() converts.
Bytes hexOfLength(const nlohmann::json& value, size_t length, const char* what) {
  Bytes b = fromHex(value.get<std::string>());
  if (b.size() != length) throw std::invalid_argument(std::string(what) + ": wrong length");
  return b;
}

// Files are saved without their trailing zero bytes.
std::string trimmedHex(const Bytes& b) {
  // 00 12 00 00 becomes the hex of 00 12, and an all-zero file becomes an empty string. Nothing is
  // lost, as load() copies into a zeroed buffer of full size.
  size_t end = b.size();
  while (end > 0 && b[end - 1] == 0) --end;
  return toHex(b.data(), end);
}

}  // namespace

// load() passes this object to applyFactory(), which rejects unknown names, so a member added here
// must be added there too.
nlohmann::json saveFactory(const FactorySettings& f) {
  return {{"cipherId", f.cipherId},       {"statusByte", f.statusByte}, {"infoApplet", f.infoApplet},
          {"replyMode", f.chained ? "chained" : "direct"},
          {"fciVersion", f.fciVersion},   {"slotCount", f.slotCount},   {"name", f.name},
          {"csn", toHex(f.csn)},          {"directory", toHex(f.directory)},
          {"manufacture", toHex(f.manufacture)},
          {"deviceKey", toHex(f.deviceKey.data(), f.deviceKey.size())}};
}

// Members that are absent keep their present value, so a caller may send just the ones to change.
void applyFactory(const nlohmann::json& in, FactorySettings& f) {
  if (!in.is_object()) throw std::invalid_argument("factory settings must be an object");
  FactorySettings n = f;  // nothing changes unless every member is good
  for (const auto& [key, value] : in.items()) {
    // Skipped, where another unknown name would fail the whole call.
    if (key == "cmd") continue;
    if (key == "cipherId") {
      n.cipherId = static_cast<uint8_t>(jsonValue(value));
    } else if (key == "statusByte") {
      n.statusByte = static_cast<uint8_t>(jsonValue(value));
    } else if (key == "infoApplet") {
      n.infoApplet = value.get<bool>();
    } else if (key == "replyMode") {
      const std::string mode = value.get<std::string>();
      if (mode != "chained" && mode != "direct") throw std::invalid_argument("replyMode: chained or direct");
      n.chained = mode == "chained";
    } else if (key == "fciVersion") {
      n.fciVersion = static_cast<uint8_t>(jsonValue(value));
    } else if (key == "slotCount") {
      n.slotCount = static_cast<uint8_t>(jsonValue(value));
    } else if (key == "name") {
      n.name = value.get<std::string>();
      // 32 is the width of the name field in tokenInfo(), which would cut a longer name.
      if (n.name.size() > 32) throw std::invalid_argument("name: at most 32 bytes");
    } else if (key == "csn") {
      n.csn = hexOfLength(value, 8, "csn");
    } else if (key == "directory") {
      n.directory = hexOfLength(value, kDirectoryLength, "directory");
    } else if (key == "manufacture") {
      n.manufacture = hexOfLength(value, 4, "manufacture");
    } else if (key == "deviceKey") {
      // Read straight into secure storage; hexOfLength() would leave a copy of the key in ordinary
      // Bytes.
      const plat::SecureBytes k = fromHexSecure(value.get<std::string>());
      if (k.size() != 16) throw std::invalid_argument("deviceKey: 16 bytes");
      n.deviceKey = k;
    } else {
      throw std::invalid_argument("unknown factory setting: " + key);
    }
  }
  f = n;
}

std::unique_ptr<TokenState> TokenState::manufacture() {
  auto s = std::make_unique<TokenState>();
  FactorySettings& f = s->factory;
  f.csn = {0x4C, 0x4D};
  const Bytes serial = randomBytesOrThrow(6);
  // Two fixed and six random bytes make the 8 that applyFactory() demands when the card is loaded
  // again.
  f.csn.insert(f.csn.end(), serial.begin(), serial.end());
  f.directory = emptyDirectory();
  f.manufacture = {0x4C, 0x4D, 0x01, 0x00};
  const Bytes deviceKey = randomBytesOrThrow(16);
  f.deviceKey.assign(deviceKey.begin(), deviceKey.end());
  // 1024 bits give a 128-byte block, so a wrapped session key fits in one short command.
  s->issuerKey = RsaKey::generate(1024);
  if (!s->issuerKey) throw std::runtime_error("card: issuer key generation failed");
  // Must come after the directory is set, because the reset copies it from the factory settings.
  s->factoryReset();
  return s;
}

// The factory settings and the issuer key survive. The loops run to kMaxSlots, not slots(), so
// raising the slot count later exposes files that already have their size.
void TokenState::factoryReset() {
  for (int n = 1; n <= 4 * kMaxSlots; ++n) files[n - 1].assign(fileSize(n), 0);
  certList.assign(8, 0);
  for (int i = 0; i < kMaxSlots; ++i) {
    rValues[i].assign(20, 0);
    certLengths[i].assign(2, 0);
    keys[i].reset();
  }
  const std::string& resetPin = plat::settings().resetPin;
  pin.assign(resetPin.begin(), resetPin.end());
  pinTries = kMaxPinTries;
  directory = factory.directory;
}

// The cap keeps a large slotCount from indexing past the arrays. A lower count hides the upper
// slots without erasing them.
int TokenState::slots() const { return std::min<int>(factory.slotCount, kMaxSlots); }

// The kind repeats every four numbers: file 7 gives (7 - 1) % 4 = 2, the certificate of the second
// slot.
size_t TokenState::fileSize(int fileNumber) {
  switch ((fileNumber - 1) % 4) {
    case 0: return 512;   // first slot file: the host zeroes 365 bytes of it
    case 1: return 512;
    case 2: return 2304;  // certificate: up to 2,080 bytes, read one past
    // The longest record is 2 + 256 + 4 = 262 bytes, for a 2048-bit key.
    default: return 262;  // public-key record
  }
}

// Null for 0 and for files of slots beyond the count. Otherwise the pointer leads into this state
// and must not outlive it.
Bytes* TokenState::file(int fileNumber) {
  if (fileNumber < 1 || fileNumber > 4 * slots()) return nullptr;
  return &files[fileNumber - 1];
}

void TokenState::clearFile(int fileNumber) {
  Bytes* f = file(fileNumber);
  if (!f) return;
  std::fill(f->begin(), f->end(), 0);
  // File 8 belongs to keys[1]. The private key goes with its public record, so neither is left
  // without the other.
  if (fileNumber % 4 == 0) keys[fileNumber / 4 - 1].reset();
}

nlohmann::json TokenState::save() const {
  nlohmann::json out;
  out["format"] = 1;
  out["factory"] = saveFactory(factory);
  out["issuerKey"] = issuerKey->save();
  nlohmann::json fileJson = nlohmann::json::object();
  // Runs over the hidden slots as well, so their contents survive a save and load.
  for (int n = 1; n <= 4 * kMaxSlots; ++n) {
    const std::string data = trimmedHex(files[n - 1]);
    // File 5 is stored under the hex of F8 05. A file left out is all zeros.
    if (!data.empty()) fileJson[toHex(Bytes{0xF8, static_cast<uint8_t>(n)})] = data;
  }
  out["files"] = fileJson;
  out["certList"] = toHex(certList);
  nlohmann::json slots = nlohmann::json::array();
  for (int i = 0; i < kMaxSlots; ++i) {
    nlohmann::json slot = {{"r", toHex(rValues[i])}, {"certLength", toHex(certLengths[i])}};
    // A slot without a key has no such member, and load() reads its absence the same way.
    if (keys[i]) slot["key"] = keys[i]->save();
    slots.push_back(slot);
  }
  out["slots"] = slots;
  out["pin"] = toHex(pin.data(), pin.size());
  out["pinTries"] = pinTries;
  out["directory"] = toHex(directory);
  return out;
}

// Everything is built in a local object, so a failure part way discards it and the caller gets an
// exception, not half a card.
std::unique_ptr<TokenState> TokenState::load(const nlohmann::json& saved) {
  try {
    if (!saved.is_object() || saved.value("format", 0) != 1) throw std::invalid_argument("not a saved card");
    auto s = std::make_unique<TokenState>();
    // Blank values of the right length, for members the saved settings lack: applyFactory()
    // touches just those present.
    s->factory.csn.assign(8, 0);
    s->factory.manufacture.assign(4, 0);
    s->factory.directory.assign(kDirectoryLength, 0);
    s->factory.deviceKey.assign(16, 0);
    applyFactory(saved.at("factory"), s->factory);
    s->issuerKey = RsaKey::fromSaved(saved.at("issuerKey"));
    if (!s->issuerKey) throw std::invalid_argument("issuer key unreadable");
    for (int n = 1; n <= 4 * kMaxSlots; ++n) s->files[n - 1].assign(fileSize(n), 0);
    for (const auto& [name, value] : saved.at("files").items()) {
      const Bytes id = fromHex(name);
      // The range check protects the index below, where number 0 would become -1.
      if (id.size() != 2 || id[0] != 0xF8 || id[1] < 1 || id[1] > 4 * kMaxSlots)
        throw std::invalid_argument("bad file name " + name);
      const Bytes data = fromHex(value.get<std::string>());
      Bytes& f = s->files[id[1] - 1];
      // Shorter data is normal because trailing zeros were trimmed; longer data would be copied
      // past the buffer.
      if (data.size() > f.size()) throw std::invalid_argument("file " + name + " too long");
      std::copy(data.begin(), data.end(), f.begin());
    }
    s->certList = hexOfLength(saved.at("certList"), 8, "certList");
    const auto& slots = saved.at("slots");
    // All slots are expected, used or not, since save() writes kMaxSlots entries.
    if (!slots.is_array() || slots.size() != kMaxSlots) throw std::invalid_argument("slots: 7 entries");
    for (int i = 0; i < kMaxSlots; ++i) {
      s->rValues[i] = hexOfLength(slots[i].at("r"), 20, "r");
      s->certLengths[i] = hexOfLength(slots[i].at("certLength"), 2, "certLength");
      if (slots[i].contains("key")) {
        // A key that is present but unreadable fails the load instead of turning into an empty
        // slot.
        s->keys[i] = RsaKey::fromSaved(slots[i].at("key"));
        if (!s->keys[i]) throw std::invalid_argument("slot key unreadable");
      }
    }
    s->pin = fromHexSecure(saved.at("pin").get<std::string>());
    s->pinTries = saved.at("pinTries").get<int>();
    // 0 is valid and means a blocked PIN, so the block survives a save and load.
    if (s->pinTries < 0 || s->pinTries > kMaxPinTries) throw std::invalid_argument("pinTries out of range");
    s->directory = hexOfLength(saved.at("directory"), kDirectoryLength, "directory");
    return s;
  } catch (const nlohmann::json::exception& e) {
    // Missing members and wrong types thus reach the caller as the same exception type as the
    // checks above.
    throw std::invalid_argument(std::string("saved card: ") + e.what());
  }
}

}  // namespace emu
