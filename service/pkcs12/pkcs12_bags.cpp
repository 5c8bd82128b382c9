// The PKCS#12 bag list: adding bags with the grouping rule, releasing the
// list, and finding a certificate with its private key.
#include <cstdlib>
#include <cstring>

#include "crypto/random.h"
#include "service/pkcs12/pkcs12.h"
#include "service/pkcs12/pkcs12_internal.h"
#include "service/pkcs8/pkcs8.h"

namespace lumora::pkcs12 {
namespace {

// Maintains the list as an array of chain heads stored by value, with further bags of a group
// hanging off next as separate heap blocks. The Add entries copy their input into a fresh bag
// through newBag and addBag, and insertBag then links it to a matching chain or moves it into a
// new array slot. The lookup walks array and chains in that order and returns copies. Because
// heads live inside the array, they are cleared but not freed one by one. A list must start with a
// null array and a count of zero.
constexpr int32_t kGeneratedKeyIdLength = 20;

bool hasBytes(const QVBinary* binary) { return binary != nullptr && binary->data != nullptr && binary->length > 0; }

// Two missing ids count as equal, so bags without an id form a group of their own; a missing id
// never equals a present one.
bool sameKeyId(const QVBinary* a, const QVBinary* b) {
  const bool hasA = hasBytes(a), hasB = hasBytes(b);
  if (!hasA || !hasB) return hasA == hasB;
  return a->length == b->length && std::memcmp(a->data, b->data, size_t(a->length)) == 0;
}

void freeAttributes(QVPkcs12BagAttributes* node) {
  while (node != nullptr) {
    QVPkcs12BagAttributes* next = node->next;
    QVBinary_Free(node->localKeyId);
    QVBinary_Free(node->friendlyName);
    QVBinaryList_Free(node->values);
    std::free(node);
    node = next;
  }
}

void freeChain(QVPkcs12Bag* bag) {
  while (bag != nullptr) {
    QVPkcs12Bag* next = bag->next;
    clearBag(bag);
    std::free(bag);
    bag = next;
  }
}

// Adds a bag of the kind holding a copy of der.
int32_t addBag(QVPkcs12BagList* list, int32_t kind, int32_t inEncryptedSafe, const QVBinary* der,
               const QVBinary* localKeyId, const QVBinary* friendlyName) {
  if (list == nullptr || !hasBytes(der)) return QV_PKI_ARGUMENT;
  QVPkcs12Bag* bag = newBag(kind, inEncryptedSafe, localKeyId, friendlyName);
  if (bag == nullptr) return QV_PKI_MEMORY;
  bag->payload = QVBinary_Dup(der);
  // The length is compared as well, so a copy of a different size is treated as a failed one. The
  // bag is not in the list yet and has to be released here.
  if (bag->payload == nullptr || bag->payload->length != der->length) {
    clearBag(bag);
    std::free(bag);
    return QV_PKI_MEMORY;
  }
  // From here the bag belongs to insertBag, which releases it on failure too, so it must not be
  // touched afterwards.
  return insertBag(list, bag);
}

// Calls visit on every bag of every chain in order until it returns true.
template <typename Visit>
const QVPkcs12Bag* findBag(const QVPkcs12BagList& list, Visit visit) {
  for (int32_t i = 0; i < list.count; ++i) {
    for (const QVPkcs12Bag* bag = &list.bags[i]; bag != nullptr; bag = bag->next) {
      if (visit(*bag)) return bag;
    }
  }
  return nullptr;
}

// A decoded key is encoded afresh; otherwise the payload is copied as it stands, which for a
// shrouded bag means the encrypted DER.
int32_t copyKey(QVBinary* out, const QVPkcs12Bag& bag) {
  if (bag.decoded != nullptr) return QVPKCS8_EncodePrivateKeyInfo(out, static_cast<const QVPkcs8Key*>(bag.decoded));
  if (QVBinary_Copy(out, bag.payload) != 0) return QV_PKI_MEMORY;
  return QV_PKI_OK;
}

}  // namespace

const QVBinary* localKeyIdOf(const QVPkcs12Bag& bag) {
  const QVBinary* id = nullptr;
  // Runs to the end without stopping, so a later node's id replaces an earlier one.
  for (const QVPkcs12BagAttributes* node = bag.attributes; node != nullptr; node = node->next) {
    if (hasBytes(node->localKeyId)) id = node->localKeyId;
  }
  return id;
}

void clearBag(QVPkcs12Bag* bag) {
  QVBinary_Free(bag->payload);
  if (bag->decoded != nullptr) {
    // The kind tells what decoded points to: a QVBinary for a certificate, a QVPkcs8Key otherwise.
    // It must therefore be read before the memset below.
    if (bag->kind == QV_PKCS12_CERT_BAG) {
      QVBinary_Free(static_cast<QVBinary*>(bag->decoded));
    } else {
      QVPKCS8_FreePrivateKeyInfo(static_cast<QVPkcs8Key*>(bag->decoded));
      std::free(bag->decoded);
    }
  }
  freeAttributes(bag->attributes);
  // The link survives the wipe, so clearing a bag does not cut off the rest of its chain.
  QVPkcs12Bag* next = bag->next;
  std::memset(bag, 0, sizeof *bag);
  bag->next = next;
}

QVPkcs12Bag* newBag(int32_t kind, int32_t inEncryptedSafe, const QVBinary* localKeyId, const QVBinary* friendlyName) {
  auto* bag = static_cast<QVPkcs12Bag*>(std::calloc(1, sizeof(QVPkcs12Bag)));
  auto* node = static_cast<QVPkcs12BagAttributes*>(std::calloc(1, sizeof(QVPkcs12BagAttributes)));
  // Either allocation may have failed alone; freeing a null pointer does nothing, so both are
  // simply freed.
  if (bag == nullptr || node == nullptr) {
    std::free(bag);
    std::free(node);
    return nullptr;
  }
  bag->kind = kind;
  bag->inEncryptedSafe = inEncryptedSafe;
  // Attached before the copies are made, so that clearBag also releases the node and a first copy
  // when the second one fails.
  bag->attributes = node;
  bool copied = true;
  if (hasBytes(localKeyId)) copied = (node->localKeyId = QVBinary_Dup(localKeyId)) != nullptr;
  if (copied && hasBytes(friendlyName)) copied = (node->friendlyName = QVBinary_Dup(friendlyName)) != nullptr;
  if (!copied) {
    clearBag(bag);
    std::free(bag);
    return nullptr;
  }
  return bag;
}

int32_t insertBag(QVPkcs12BagList* list, QVPkcs12Bag* bag) {
  const QVBinary* id = localKeyIdOf(*bag);
  for (int32_t i = 0; i < list->count; ++i) {
    QVPkcs12Bag& head = list->bags[i];
    const QVBinary* headId = head.attributes != nullptr ? head.attributes->localKeyId : nullptr;
    // Both the safe and the id must match. A certificate for the encrypted safe and a key with the
    // same id share one chain; were that certificate plain, the two would take separate array
    // slots.
    if (head.inEncryptedSafe != bag->inEncryptedSafe || !sameKeyId(headId, id)) continue;
    QVPkcs12Bag* last = &head;
    while (last->next != nullptr) last = last->next;
    last->next = bag;
    return QV_PKI_OK;
  }
  // The array may move, so pointers to heads taken before an insertion are no longer valid after
  // it. The result is kept apart from list->bags because a failed realloc leaves the old array in
  // place.
  auto* grown = static_cast<QVPkcs12Bag*>(std::realloc(list->bags, sizeof(QVPkcs12Bag) * size_t(list->count + 1)));
  if (grown == nullptr) {
    clearBag(bag);
    std::free(bag);
    return QV_PKI_MEMORY;
  }
  list->bags = grown;
  // A shallow copy: the slot takes over the payload and attributes, so only the emptied shell is
  // freed below, without clearBag.
  list->bags[list->count] = *bag;
  list->bags[list->count].next = nullptr;
  ++list->count;
  std::free(bag);
  return QV_PKI_OK;
}

}  // namespace lumora::pkcs12

using namespace lumora::pkcs12;

extern "C" {

int32_t QVPKCS12_AddCertBag(QVPkcs12BagList* list, int32_t plain, const QVBinary* certificateDer,
                            const QVBinary* localKeyId, const QVBinary* friendlyName) {
  // The flag is inverted: plain 0 puts the certificate in the encrypted safe, any other value
  // outside it.
  return addBag(list, QV_PKCS12_CERT_BAG, plain == 0 ? 1 : 0, certificateDer, localKeyId, friendlyName);
}

int32_t QVPKCS12_AddKeyBag(QVPkcs12BagList* list, int32_t /*ignored*/, const QVBinary* privateKeyInfoDer,
                           const QVBinary* localKeyId, const QVBinary* friendlyName) {
  // Key bags are marked for the encrypted safe whatever the second argument says.
  return addBag(list, QV_PKCS12_KEY_BAG, 1, privateKeyInfoDer, localKeyId, friendlyName);
}

int32_t QVPKCS12_AddShroudedKeyBag(QVPkcs12BagList* list, int32_t /*ignored*/,
                                   const QVBinary* encryptedPrivateKeyInfoDer, const QVBinary* localKeyId,
                                   const QVBinary* friendlyName) {
  return addBag(list, QV_PKCS12_SHROUDED_KEY_BAG, 1, encryptedPrivateKeyInfoDer, localKeyId, friendlyName);
}

// The certificate bag first; a failure there adds no key bag.
int32_t QVPKCS12_AddKeyAndCert(QVPkcs12BagList* list, int32_t plain, const QVBinary* keyDer,
                               const QVBinary* certificateDer, int32_t option1, int32_t option2,
                               const QVBinary* localKeyId, const QVBinary* friendlyName) {
  if (list == nullptr || !hasBytes(keyDer) || !hasBytes(certificateDer)) return QV_PKI_ARGUMENT;
  if (option1 != 0 || option2 != 0) return QV_PKI_KEY_AND_CERT_OPTIONS;
  uint8_t generated[kGeneratedKeyIdLength];
  // Points at the stack buffer, which is enough because newBag duplicates the id for each bag.
  QVBinary generatedId{generated, kGeneratedKeyIdLength};
  // Without an id from the caller, a random one is made and given to both bags, so that the lookup
  // can pair them.
  if (!hasBytes(localKeyId)) {
    const int32_t status = QVRandom_Generate(generated, sizeof generated);
    if (status != 0) return status;
    localKeyId = &generatedId;
  }
  const int32_t status = QVPKCS12_AddCertBag(list, plain, certificateDer, localKeyId, friendlyName);
  if (status != QV_PKI_OK) return status;
  return QVPKCS12_AddKeyBag(list, 0, keyDer, localKeyId, friendlyName);
}

int32_t QVPKCS12_FreeBags(QVPkcs12BagList* list) {
  if (list == nullptr) return QV_PKI_ARGUMENT;
  for (int32_t i = 0; i < list->count; ++i) {
    // The chained bags are separate heap blocks and are freed whole; the head is part of the array
    // and is only cleared.
    freeChain(list->bags[i].next);
    list->bags[i].next = nullptr;
    clearBag(&list->bags[i]);
  }
  std::free(list->bags);
  list->bags = nullptr;
  // With a null array and a zero count the list can be filled again, and a second release finds
  // nothing to do.
  list->count = 0;
  return QV_PKI_OK;
}

// 1 when there is no index-th certificate or no key belongs to it; the
// outputs are then left alone.
int32_t QVPKCS12_GetKeyAndCert(QVBinary* keyOut, QVBinary* certificateOut, const QVPkcs12BagList* list,
                               int32_t index) {
  if (keyOut == nullptr || certificateOut == nullptr || list == nullptr || index < 0) return QV_PKI_ARGUMENT;
  int32_t seen = 0;
  const QVPkcs12Bag* certificate = findBag(*list, [&](const QVPkcs12Bag& bag) {
    // The counter moves only on certificate bags, since the kind is tested first. For certificate,
    // key, certificate, index 1 selects the third bag.
    return bag.kind == QV_PKCS12_CERT_BAG && seen++ == index;
  });
  if (certificate == nullptr) return QV_PKI_ARGUMENT;
  const QVBinary* id = localKeyIdOf(*certificate);
  const QVPkcs12Bag* key = findBag(*list, [&](const QVPkcs12Bag& bag) {
    if (&bag == certificate || (bag.kind != QV_PKCS12_KEY_BAG && bag.kind != QV_PKCS12_SHROUDED_KEY_BAG)) {
      return false;
    }
    if (bag.decoded == nullptr && !hasBytes(bag.payload)) return false;
    // A certificate without an id takes the first key bag that has content; one with an id needs
    // an exact match.
    return id == nullptr || sameKeyId(localKeyIdOf(bag), id);
  });
  if (key == nullptr) return QV_PKI_ARGUMENT;
  const QVBinary* certificateDer =
      certificate->decoded != nullptr ? static_cast<const QVBinary*>(certificate->decoded) : certificate->payload;
  if (!hasBytes(certificateDer)) return QV_PKI_ARGUMENT;

  // Both copies are completed in locals first, so a failure in either leaves the caller's outputs
  // as they were.
  QVBinary keyCopy{}, certificateCopy{};
  int32_t status = copyKey(&keyCopy, *key);
  if (status == QV_PKI_OK && QVBinary_Copy(&certificateCopy, certificateDer) != 0) status = QV_PKI_MEMORY;
  if (status != QV_PKI_OK) {
    QVBinary_SecureClear(&keyCopy);
    return status;
  }
  // The outputs' old contents are released before being replaced, so callers must pass initialised
  // structures. The copies then belong to the caller.
  QVBinary_SecureClear(keyOut);
  QVBinary_Clear(certificateOut);
  *keyOut = keyCopy;
  *certificateOut = certificateCopy;
  return QV_PKI_OK;
}

}  // extern "C"
