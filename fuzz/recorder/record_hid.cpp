// Records a seed for the HID fuzzers: runs the given operations on device 0
// through hidapi (the emulator's stand-in first on LD_LIBRARY_PATH) and
// writes, for every report written, the reports read before the next one.
//   record_hid OUT_FILE DEVICE_BIT OP...   (ops as hex bytes)
#include <dlfcn.h>
#include <hidapi.h>

#include <cstdio>

#include "fuzz_hidapi.h"
#include "hid_operations.h"
#include "seed_file.h"

namespace {

std::vector<std::vector<uint8_t>> g_batches;
bool g_skipSizeQuery = true;

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  static auto real = next<int (*)(hid_device*, const unsigned char*, size_t)>("hid_write");
  // The fuzzers' stand-in answers the report-size query itself.
  if (g_skipSizeQuery && length == 64 && data[1] == 3 && data[2] == 0x11) {
    g_skipSizeQuery = false;
  } else {
    g_batches.emplace_back();
  }
  return real(dev, data, length);
}

extern "C" int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  static auto real = next<int (*)(hid_device*, unsigned char*, size_t, int)>("hid_read_timeout");
  const int n = real(dev, data, length, milliseconds);
  if (g_batches.empty() || n == 0) return n;
  std::vector<uint8_t>& batch = g_batches.back();
  if (n < 0) {
    batch.push_back(fuzzhid::kReadFails);
    return n;
  }
  size_t shown = static_cast<size_t>(n);
  while (shown > 0 && data[shown - 1] == 0) --shown;
  shown = std::min<size_t>(shown, fuzzhid::kReadFails - 1);
  batch.push_back(static_cast<uint8_t>(shown));
  batch.insert(batch.end(), data, data + shown);
  return n;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: record_hid OUT_FILE DEVICE_BIT OP...\n");
    return 2;
  }
  const std::vector<uint8_t> codes = fuzzrec::operationCodes(argc, argv, 3);
  COrvaneHidSensor sensor;
  if (sensor.Open(0) != 1) {
    fprintf(stderr, "record_hid: no device\n");
    return 1;
  }
  for (uint8_t code : codes) fuzzops::runOperation(sensor, code);
  sensor.Close();

  fuzzrec::SeedFile seed;
  seed.put(static_cast<uint8_t>(std::stoi(argv[2])));
  seed.put(static_cast<uint8_t>(codes.size()));
  seed.put(codes.data(), codes.size());
  for (const auto& batch : g_batches) {
    // The count of the batch's reports (as many as a count byte holds),
    // then the reports.
    uint8_t count = 0;
    size_t at = 0;
    while (at < batch.size() && count < fuzzhid::kShortReads - 1) {
      at += batch[at] == fuzzhid::kReadFails ? 1 : 1 + batch[at];
      ++count;
    }
    seed.put(count);
    seed.put(batch.data(), at);
  }
  return seed.write(argv[1]) ? 0 : 1;
}
