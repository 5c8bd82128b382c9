// Helpers shared by the ASN.1 tests: owned asn1c values and byte strings.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/asn1/asn1_glue.h"
#include "service/asn1/asn1_owned.h"

namespace asn1test {

using Bytes = std::vector<uint8_t>;

// A heap structure of an asn1c type, freed through its descriptor.
template <typename T>
using Owned = qvasn::Heap<T>;

// A QVBinary that clears itself.
struct Binary {
  QVBinary b{};
  Binary() = default;
  explicit Binary(const Bytes& bytes) { QVBinary_Set(&b, bytes.data(), int32_t(bytes.size())); }
  Binary(const Binary&) = delete;
  Binary& operator=(const Binary&) = delete;
  ~Binary() { QVBinary_Clear(&b); }
  Bytes bytes() const { return b.data != nullptr ? Bytes(b.data, b.data + b.length) : Bytes{}; }
};

// An OBJECT IDENTIFIER on the stack, encoded from dotted text by asn1c;
// its bytes are freed with it.
struct Oid {
  OBJECT_IDENTIFIER_t oid{};
  explicit Oid(const std::string& text) {
    long arcs[32];
    int count = OBJECT_IDENTIFIER_parse_arcs(text.c_str(), -1, arcs, 32, nullptr);
    if (count > 0 && count <= 32) OBJECT_IDENTIFIER_set_arcs(&oid, arcs, sizeof arcs[0], unsigned(count));
  }
  explicit Oid(const Bytes& contentOctets) {
    oid.buf = static_cast<uint8_t*>(calloc(contentOctets.size() + 1, 1));
    std::copy(contentOctets.begin(), contentOctets.end(), oid.buf);
    oid.size = int(contentOctets.size());
  }
  Oid(const Oid&) = delete;
  Oid& operator=(const Oid&) = delete;
  ~Oid() { ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_OBJECT_IDENTIFIER, &oid); }
};

// The bytes of any asn1c value that holds {buf, size}: strings, ANY,
// INTEGER, OBJECT IDENTIFIER.
template <typename T>
Bytes bytesOf(const T& s) {
  return s.buf != nullptr ? Bytes(s.buf, s.buf + s.size) : Bytes{};
}

}  // namespace asn1test
