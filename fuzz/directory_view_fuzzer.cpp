// The token manager's display of a directory record as the information
// page shows it: the masked business and identity numbers (any byte a token
// sends), the certificate flag and the finger and key counts.
//
// Input: the 76-byte record (shorter inputs are padded with '0').
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "manager/directory_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t record[76];
  std::memset(record, '0', sizeof record);
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  const manager::DirectoryTexts texts = manager::directoryTexts(record);
  size_t total = texts.businessCertificate.size() + (texts.businessNumber ? texts.businessNumber->size() : 0);
  for (size_t k = 0; k < texts.identity.size(); ++k) total += texts.identity[k].size() + texts.counts[k].size();
  (void)total;
  return 0;
}
