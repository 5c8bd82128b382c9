/*
 * Routes calls made on handles to a fixed array of devices and carries the devices' reports back
 * out. open() ties a new id to a slot, write() passes a report to that slot's device and polls at
 * once, and poll() runs the timers and pushes due reports into the input sink. A handle whose
 * device goes away stays in the table, marked dead, until close() erases it.
 */
#include "emulator/core/emulator.h"

#include "emulator/core/hid_protocol.h"
#include "platform/clock.h"

namespace emu {

static const char kPathPrefix[] = "lumora-emu:";

Emulator::Emulator() {
  for (int i = 0; i < kSlotCount; ++i) devices_[i] = std::make_unique<Device>(i, trace_);
  devices_[0]->plug();
  // Discards any change mark left by plug(), so building the factory state does not count as a
  // change in takeDirty().
  devices_[0]->takeDirty();
}

Emulator::~Emulator() = default;

void Emulator::setSinks(InputSink input, GoneSink gone) {
  input_ = std::move(input);
  gone_ = std::move(gone);
}

std::vector<DeviceEntry> Emulator::enumerate() const {
  std::vector<DeviceEntry> out;
  for (const auto& d : devices_) {
    if (!d->plugged()) continue;
    const std::string n = std::to_string(d->slot());
    out.push_back({d->slot(), kVendorId, d->productId, kPathPrefix + n, "EMU-" + n});
  }
  return out;
}

HandleId Emulator::open(const std::string& path, std::string* error) {
  for (const auto& d : devices_) {
    if (path != kPathPrefix + std::to_string(d->slot())) continue;
    // Paths are unique per slot, so an unplugged match ends the search and falls through to the
    // error.
    if (!d->plugged()) break;
    const HandleId id = nextHandle_++;
    d->attach(id);
    handles_[id] = {d->slot(), true};
    trace_.line("dev" + std::to_string(d->slot()) + " h" + std::to_string(id) + " opened");
    return id;
  }
  if (error) *error = "no device at " + path;
  return 0;
}

void Emulator::close(HandleId handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  // A handle cut off by unplug() or load() is no longer attached, so only its table entry is left
  // to erase.
  if (it->second.alive) devices_[it->second.slot]->detach(handle);
  trace_.line("dev" + std::to_string(it->second.slot) + " h" + std::to_string(handle) + " closed");
  handles_.erase(it);
}

int Emulator::write(HandleId handle, const uint8_t* data, size_t length) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second.alive) return -1;
  Device& d = *devices_[it->second.slot];
  // A report longer than the device's reports cannot be written.
  if (length == 0 || length > static_cast<size_t>(d.reportSize)) return -1;
  d.onReport(handle, data, length, plat::tickCount());
  // Replies already due reach the input sink here, before write() returns to its caller.
  poll();
  return static_cast<int>(length);
}

void Emulator::poll() {
  const uint64_t now = plat::tickCount();
  for (auto& d : devices_) {
    d->tick(now);
    d->release(now, [this](HandleId id, std::vector<uint8_t> report) {
      if (input_) input_(id, std::move(report));
    });
  }
}

std::optional<uint64_t> Emulator::nextDeadline() const {
  std::optional<uint64_t> next;
  for (const auto& d : devices_) {
    if (auto t = d->nextDeadline()) next = next ? std::min(*next, *t) : *t;
  }
  return next;
}

void Emulator::unplug(int slot) {
  for (HandleId id : devices_[slot]->unplug()) {
    // Marked dead before the sink runs, so a write() made from inside the sink already gets -1.
    handles_[id].alive = false;
    if (gone_) gone_(id);
  }
  trace_.line("dev" + std::to_string(slot) + " unplugged");
}

bool Emulator::takeDirty() {
  bool d = dirty_;
  dirty_ = false;
  // The call stands left of || so that it runs for each device; the other way round, a true d
  // would skip it and leave later marks set.
  for (auto& dev : devices_) d = dev->takeDirty() || d;
  return d;
}

nlohmann::json Emulator::save() const {
  nlohmann::json devices = nlohmann::json::array();
  for (const auto& d : devices_) devices.push_back(d->save());
  return {{"format", 1}, {"devices", devices}};
}

bool Emulator::load(const nlohmann::json& state, std::string* error) {
  if (!state.is_object() || state.value("format", 0) != 1 || !state.contains("devices") ||
      !state["devices"].is_array() || state["devices"].size() != kSlotCount) {
    if (error) *error = "not an emulator state file";
    return false;
  }
  try {
    for (int i = 0; i < kSlotCount; ++i) {
      for (HandleId id : devices_[i]->unplug()) {
        handles_[id].alive = false;
        if (gone_) gone_(id);
      }
      devices_[i]->load(state["devices"][i]);
      // What was just loaded matches the saved state, so it is not reported as a change.
      devices_[i]->takeDirty();
    }
  } catch (const std::exception& e) {
    if (error) *error = std::string("bad emulator state: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace emu
