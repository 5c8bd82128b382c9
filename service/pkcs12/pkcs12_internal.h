// The bag list's own operations, shared by the list entries, the export and
// the import.
#pragma once
#include <stdint.h>

#include "service/pkcs12/pkcs12.h"

namespace lumora::pkcs12 {

// The localKeyID of a bag: that of its last attribute node that carries
// one; null when none does.
const QVBinary* localKeyIdOf(const QVPkcs12Bag& bag);
// Releases what a bag holds (secrets wiped), not the bag itself.
void clearBag(QVPkcs12Bag* bag);
// A new heap bag of the kind with one attribute node holding copies of
// localKeyId and friendlyName (each may be null); null when memory runs out.
QVPkcs12Bag* newBag(int32_t kind, int32_t inEncryptedSafe, const QVBinary* localKeyId, const QVBinary* friendlyName);
// Puts the bag into the list by the grouping rule; the list owns it then.
// On failure the bag is released.
int32_t insertBag(QVPkcs12BagList* list, QVPkcs12Bag* bag);

}  // namespace lumora::pkcs12
