// A seed file as the fuzzers read it: a header of operation bytes, then
// length-prefixed records of what the device sent.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzzrec {

struct SeedFile {
  std::vector<uint8_t> bytes;

  void put(uint8_t b) { bytes.push_back(b); }
  void put(const uint8_t* data, size_t length) { bytes.insert(bytes.end(), data, data + length); }
  bool write(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
  }
};

// The operation codes given on the command line as hex bytes ("0a 3f ...").
inline std::vector<uint8_t> operationCodes(int argc, char** argv, int first) {
  std::vector<uint8_t> codes;
  for (int i = first; i < argc; ++i) codes.push_back(static_cast<uint8_t>(std::stoul(argv[i], nullptr, 16)));
  return codes;
}

}  // namespace fuzzrec
