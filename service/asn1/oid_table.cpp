/*
 * Turns the dotted texts of oid_list.def into content octets once and then answers lookups both
 * ways. table() fills g_entries under a once_flag, so whoever reads the entries goes through it
 * and never touches the array directly. A search by octets scans the entries in id order, while a
 * search by id indexes them with id - 1, which the compile-time check on the row order makes
 * valid.
 */
#include "service/asn1/oid_table.h"

#include <cstring>
#include <mutex>

#include "OBJECT_IDENTIFIER.h"

namespace {

struct OidRow {
  QVOidId id;
  const char* text;
};

constexpr OidRow kRows[] = {
#define QV_OID(id, name, text) {id, text},
#include "service/asn1/oid_list.def"
#undef QV_OID
};

constexpr bool rowsInIdOrder() {
  for (int i = 0; i < int(sizeof kRows / sizeof kRows[0]); ++i) {
    if (kRows[i].id != i + 1) return false;
  }
  return sizeof kRows / sizeof kRows[0] == QV_OID_COUNT;
}
static_assert(rowsInIdOrder(), "oid_list.def holds ids 1..158 once each, in order");

// The longest content octets of the list are 11 bytes.
constexpr int kMaxOctets = 24;
constexpr int kMaxArcs = 16;

struct OidEntry {
  QVOidId id;  // 0: the row did not encode and is skipped
  int32_t length;
  uint8_t octets[kMaxOctets];
};

OidEntry g_entries[QV_OID_COUNT];
std::once_flag g_filled;

// The content octets of the dotted text, through asn1c's own arc parser
// and encoder.
bool encodeRow(const char* text, OidEntry* entry) {
  // The parser returns how many arcs the text has, even when that exceeds the slots, so a count
  // above kMaxArcs means a truncated array. As an example, "1.2.840" gives three arcs and encodes
  // to 2A 86 48: 40*1+2 = 42, then 840 = 6*128+72.
  long arcs[kMaxArcs];
  int count = OBJECT_IDENTIFIER_parse_arcs(text, -1, arcs, kMaxArcs, nullptr);
  if (count < 2 || count > kMaxArcs) return false;
  OBJECT_IDENTIFIER_t oid{};
  bool ok = OBJECT_IDENTIFIER_set_arcs(&oid, arcs, sizeof arcs[0], unsigned(count)) == 0 && oid.size > 0 &&
            oid.size <= kMaxOctets;
  if (ok) {
    std::memcpy(entry->octets, oid.buf, size_t(oid.size));
    entry->length = oid.size;
  }
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_OBJECT_IDENTIFIER, &oid);
  return ok;
}

void fillTable() {
  for (int i = 0; i < QV_OID_COUNT; ++i) {
    OidEntry& entry = g_entries[i];
    entry.id = encodeRow(kRows[i].text, &entry) ? kRows[i].id : 0;
  }
}

const OidEntry* table() {
  std::call_once(g_filled, fillTable);
  return g_entries;
}

const OidEntry* entryOf(QVOidId id) {
  if (id <= 0 || id > QV_OID_COUNT) return nullptr;
  const OidEntry* entry = &table()[id - 1];
  // A row that did not encode has id 0 here, so it yields null although its id is in range.
  return entry->id == id ? entry : nullptr;
}

}  // namespace

extern "C" {

QVOidId QVOid_FindId(const QVBinary* contentOctets) {
  if (contentOctets == nullptr || contentOctets->data == nullptr || contentOctets->length <= 0) return QV_OID_NONE;
  const OidEntry* entries = table();
  for (int i = 0; i < QV_OID_COUNT; ++i) {
    const OidEntry& entry = entries[i];
    if (entry.id != 0 && entry.length == contentOctets->length &&
        std::memcmp(entry.octets, contentOctets->data, size_t(entry.length)) == 0) {
      return entry.id;
    }
  }
  return QV_OID_NONE;
}

QVBinary* QVOid_GetDer(QVOidId id) {
  const OidEntry* entry = entryOf(id);
  if (entry == nullptr) return nullptr;
  QVBinary* der = QVBinary_New(0);
  if (der == nullptr) return nullptr;
  if (QVBinary_Set(der, entry->octets, entry->length) != QV_BIN_OK) {
    QVBinary_Free(der);
    return nullptr;
  }
  return der;
}

const char* QVOid_GetText(QVOidId id) {
  // Reads the constant rows, so it neither builds the table nor depends on the row having encoded.
  if (id <= 0 || id > QV_OID_COUNT) return nullptr;
  return kRows[id - 1].text;
}

}  // extern "C"
