// The OID table: every object identifier the toolkit knows, by a small
// number (QVOidId, 1..158, listed in oid_list.def). 0 is never an id; an
// OID that is not in the table is reported as 0 or as a status, never as an
// id (101 is SHA-1).
//
// The table is built on first use, once, whichever thread comes first; all
// lookups are thread-safe.
#pragma once
#include <stdint.h>

#include "base/binary.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QVOidId;

enum QVOidIds {
  QV_OID_NONE = 0,
#define QV_OID(id, name, text) QV_OID_##name = id,
#include "service/asn1/oid_list.def"
#undef QV_OID
  QV_OID_COUNT = 158,
};

// The id of the OID whose content octets (the BER value without tag and
// length) are these bytes; 0 when none (also for null).
QVOidId QVOid_FindId(const QVBinary* contentOctets);
// A new byte string with the content octets of id; null when id is not in
// the table or memory runs out. Released with QVBinary_Free.
QVBinary* QVOid_GetDer(QVOidId id);
// The dotted text of id, from the list; null when id is not in the table.
const char* QVOid_GetText(QVOidId id);

#ifdef __cplusplus
}
#endif
