// C++ owners of asn1c structures: one on the heap (what QVAsn_DecodeBer
// allocates into a cell), released through its descriptor, and one held in
// place whose contents are released at scope exit.
#pragma once
#include "service/asn1/asn1_glue.h"

namespace qvasn {

template <typename T>
struct Heap {
  asn_TYPE_descriptor_t* type;
  T* value = nullptr;
  explicit Heap(asn_TYPE_descriptor_t* t) : type(t) {}
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap() {
    if (value != nullptr) QVAsn_FreeStruct(type, value);
  }
  void** cell() { return reinterpret_cast<void**>(&value); }
};

template <typename T>
struct Local {
  asn_TYPE_descriptor_t* type;
  T value{};
  explicit Local(asn_TYPE_descriptor_t* t) : type(t) {}
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  ~Local() { QVAsn_FreeContents(type, &value); }
};

}  // namespace qvasn
