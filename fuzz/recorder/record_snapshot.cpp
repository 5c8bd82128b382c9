// Writes the snapshot fuzzer's seeds into the given folder: a one-record
// image as the module's own copy-out writes it (a certificate), and the
// same image made hostile, its count 33 and a length of 4,000.
//   record_snapshot OUT_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "object/object.h"
#include "seed_file.h"
#include "snapshot_patches.h"

namespace obj = qeln::object;
using qeln::object::Object;

namespace {

// Fills one certificate list, lets Object::toStruct lay it out as a full-size image, and saves
// each seed as a flags byte plus the patches patchesOf derives from the image. Bit 0 of the flags
// is the login state of the fuzzer's first copy-in; the bits above it, modulo 3, pick the writer.
// Both altered seeds start from a fresh copy of the intact image, so each differs from it in one
// field.
void put32(std::vector<uint8_t>& image, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool writeSeed(const std::string& path, uint8_t flags, const std::vector<uint8_t>& image) {
  fuzzrec::SeedFile seed;
  seed.put(flags);
  const std::vector<uint8_t> patches = snapfuzz::patchesOf(image.data());
  seed.put(patches.data(), patches.size());
  return seed.write(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: record_snapshot OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  obj::TokenLists lists;
  lists[0] = std::make_unique<obj::AttrList>();
  obj::AttrList& cert = *lists[0];
  Object::setULong(cert, CKA_CLASS, CKO_CERTIFICATE);
  Object::setULong(cert, CKA_CERTIFICATE_TYPE, CKC_X_509);
  CK_BBOOL yes = CK_TRUE;
  Object::setAttr(cert, CKA_TOKEN, 1, &yes);
  Object::setAttr(cert, CKA_LABEL, 4, "seed");
  const uint8_t id[] = {0x01, 0x02, 0x03, 0x04};
  Object::setAttr(cert, CKA_ID, sizeof id, id);
  // No value bytes, only the marker length, so the image also holds an unavailable attribute.
  Object::setAttr(cert, CKA_SUBJECT, CK_UNAVAILABLE_INFORMATION, nullptr);
  const std::vector<uint8_t> der(64, 0x30);
  Object::setAttr(cert, CKA_VALUE, der.size(), der.data());

  std::vector<uint8_t> image(obj::kSnapshotSize, 0);
  Object::toStruct(lists, image.data(), nullptr, obj::Writer::LoggedIn);
  bool ok = writeSeed(dir + "/one-record", 0x01, image);

  std::vector<uint8_t> hostile = image;
  put32(hostile, obj::kCountOffset, 33);
  // writeSeed stands left of && so that it still runs when an earlier seed failed.
  ok = writeSeed(dir + "/count-33", 0x00, hostile) && ok;
  hostile = image;
  // The length field of the third attribute slot in record 0; 4000 is above the 2,048-byte value
  // limit.
  put32(hostile, 2 * obj::kAttrStructSize + obj::kAttrLengthOffset, 4000);
  ok = writeSeed(dir + "/length-4000", 0x03, hostile) && ok;
  return ok ? 0 : 1;
}
