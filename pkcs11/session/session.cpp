/*
 * Runs a session's searches, signatures and decryptions and manages the objects it creates. Each
 * operation is a pointer that its init call fills and its end resets, so a non-null pointer is
 * what marks it active. Objects live in the process-wide SessionObjects table: createObject()
 * picks a Creator method by class, which builds an attribute list, finds its handle and stores it
 * under this session's tag. The destructor uses that tag to free the session's own objects first
 * and its key groups after. Failures travel as thrown CK_RV codes.
 */
#include "session.h"

#include <atomic>

#include "log/log_facade.h"
#include "object/certificate_set.h"
#include "service/decryptor.h"
#include "service/object_finder.h"
#include "service/sign_generator.h"
#include "session/session_members.h"
#include "session/session_objects.h"
#include "token/ck_error.h"

namespace qeln::session {

namespace {
// Starts at 1 because SessionObjects gives 0 as the owner of an empty entry.
std::atomic<uint64_t> nextOwnerTag{1};

// Runs one call of a signature or decryption and ends the operation where
// the call ends it: a failure does too, or the session could start no other.
template <typename Context, typename Call>
void runOperation(std::unique_ptr<Context>& context, const void* output, Call&& call) {
  CK_RV rv = CKR_OK;
  // The code is held back until the context has been dealt with, then thrown again; `call` reads
  // the context, so the reset has to come after it.
  try {
    call();
  } catch (CK_RV thrown) {
    rv = thrown;
  }
  if (service::operationEnds(rv, output)) context.reset();
  if (rv != CKR_OK) fail(rv);
}

// The template's attribute of that type (the first one); null when absent.
const CK_ATTRIBUTE* findAttr(const CK_ATTRIBUTE* templ, CK_ULONG count, CK_ATTRIBUTE_TYPE type) {
  for (CK_ULONG i = 0; i < count; ++i)
    if (templ[i].type == type) return &templ[i];
  return nullptr;
}
// Its bytes as a byte array; empty when absent.
base::ByteArray bytesOf(const CK_ATTRIBUTE* attr) {
  // CK_UNAVAILABLE_INFORMATION is the all-ones length that stands for no value; taken as a size it
  // would ask for a huge copy.
  if (attr == nullptr || attr->pValue == nullptr || attr->ulValueLen == CK_UNAVAILABLE_INFORMATION)
    return base::ByteArray();
  return base::ByteArray(static_cast<const uint8_t*>(attr->pValue), attr->ulValueLen);
}
// Copies an attribute of the template into the object, when the template has it.
void copyAttr(object::AttrList& list, const CK_ATTRIBUTE* attr) {
  if (attr != nullptr) object::Object::setAttr(list, attr->type, attr->ulValueLen, attr->pValue);
}
bool readULong(const CK_ATTRIBUTE* attr, CK_ULONG* value) {
  if (attr == nullptr || attr->pValue == nullptr || attr->ulValueLen != sizeof(CK_ULONG)) return false;
  *value = *static_cast<const CK_ULONG*>(attr->pValue);
  return true;
}
// The RSA private components have consecutive type numbers from CKA_PRIVATE_EXPONENT (0x123) to
// CKA_COEFFICIENT (0x128); CKA_MODULUS (0x120) and CKA_PUBLIC_EXPONENT (0x122) fall below and stay
// readable.
bool isSensitive(CK_ATTRIBUTE_TYPE type) { return type >= CKA_PRIVATE_EXPONENT && type <= CKA_COEFFICIENT; }

// Builds one object from one template. It borrows the template and the session's handle list, so
// it must not outlive the createObject() call that made it.
class Creator {
 public:
  Creator(const CK_ATTRIBUTE* templ, CK_ULONG count, uint64_t owner, std::vector<CK_OBJECT_HANDLE>& handles)
      : templ_(templ), count_(count), owner_(owner), handles_(handles) {}

  CK_OBJECT_HANDLE certificate();
  CK_OBJECT_HANDLE rValue();
  CK_OBJECT_HANDLE publicKey();
  CK_OBJECT_HANDLE privateKey();

 private:
  const CK_ATTRIBUTE* attr(CK_ATTRIBUTE_TYPE type) const { return findAttr(templ_, count_, type); }
  // Objects with equal CKA_ID meet in one group, which is how a certificate and its keys get
  // neighbouring handles. A template without CKA_ID counts as having an empty id, so such objects
  // share a group too.
  int group() {
    const base::ByteArray id = bytesOf(attr(CKA_ID));
    return store().groupFor(id.data(), id.length(), owner_);
  }
  // put() replaces what is at the handle, so a handle can be listed twice; the destructor finds
  // the entry empty the second time and skips it.
  CK_OBJECT_HANDLE place(CK_OBJECT_HANDLE h, std::unique_ptr<object::AttrList> list) {
    store().put(h, std::move(list), owner_);
    handles_.push_back(h);
    return h;
  }
  static SessionObjects& store() { return SessionObjects::instance(); }

  const CK_ATTRIBUTE* templ_;
  CK_ULONG count_;
  uint64_t owner_;
  std::vector<CK_OBJECT_HANDLE>& handles_;
};

CK_OBJECT_HANDLE Creator::certificate() {
  static const char* kName = "qeln::session::Session::createCertificate";
  base::logDebug("(%s) start.", kName);
  const base::ByteArray der = bytesOf(attr(CKA_VALUE));
  base::ByteArray label;
  // Decoding comes before group(), so a certificate that fails to decode takes no group.
  auto list = members::certificateObject(der, &label);
  const int g = group();
  // The label lets an R value created later find this group; one created earlier waits under the
  // same label and is placed in the group now.
  store().setLabel(g, label);
  base::ByteArray r;
  if (store().takePendingR(label, &r)) place(groupHandle(g, GroupPart::RData), members::rObject(label, r));
  copyAttr(*list, attr(CKA_ID));
  copyAttr(*list, attr(CKA_TOKEN));
  const CK_OBJECT_HANDLE h = groupHandle(g, GroupPart::Certificate);
  // Logged in the token's numbering, 35 lower: the certificate of group 2 is at 36 + 4 * 2 = 44
  // and shows as 9.
  base::logDebug("(%s) hCertHandle : %lu", kName, h - 35);
  place(h, std::move(list));
  base::logDebug("(%s) end.", kName);
  return h;
}

CK_OBJECT_HANDLE Creator::rValue() {
  const CK_ATTRIBUTE* value = attr(CKA_VALUE);
  if (value == nullptr) fail(CKR_TEMPLATE_INCOMPLETE);
  if (value->pValue == nullptr || value->ulValueLen != object::kRValueLength) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  const base::ByteArray label = bytesOf(attr(CKA_LABEL));
  const base::ByteArray r = bytesOf(value);
  // A group without a certificate has an empty label, which an unlabelled R value would match;
  // hence the length test.
  const int g = label.length() > 0 ? store().groupOfLabel(label) : -1;
  if (g >= 0) return place(groupHandle(g, GroupPart::RData), members::rObject(label, r));
  const CK_OBJECT_HANDLE h = store().freeLooseR();
  if (h == 0) fail(CKR_DEVICE_MEMORY);
  place(h, members::rObject(label, r));
  store().addPendingR(label, r, h);
  return h;
}

CK_OBJECT_HANDLE Creator::publicKey() {
  const base::ByteArray modulus = bytesOf(attr(CKA_MODULUS));
  const base::ByteArray exponent = bytesOf(attr(CKA_PUBLIC_EXPONENT));
  CK_ULONG bits = 0;
  // An absent, malformed or zero bit count is replaced by the modulus size: 256 bytes give 2048.
  if (!readULong(attr(CKA_MODULUS_BITS), &bits) || bits == 0) bits = static_cast<CK_ULONG>(modulus.length()) * 8;
  auto list = members::publicKeyObject(modulus, exponent, bits);
  const int g = group();
  // A key is found by its CKA_ID, the public one as much as the private one.
  copyAttr(*list, attr(CKA_ID));
  copyAttr(*list, attr(CKA_TOKEN));
  return place(groupHandle(g, GroupPart::PublicKey), std::move(list));
}

CK_OBJECT_HANDLE Creator::privateKey() {
  // The components never leave the token's side of a session: the object
  // says what the key is, not what it holds.
  auto list = members::privateKeyObject();
  const int g = group();
  copyAttr(*list, attr(CKA_ID));
  copyAttr(*list, attr(CKA_TOKEN));
  return place(groupHandle(g, GroupPart::PrivateKey), std::move(list));
}
}  // namespace

// state_ is set through readWrite(), which reads flags_, so flags_ has to stay declared before
// state_ in the class.
Session::Session(CK_SLOT_ID slotID, CK_FLAGS flags)
    : slotID_(slotID),
      flags_(flags),
      state_(readWrite() ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION),
      ownerTag_(nextOwnerTag++) {}

Session::~Session() {
  static const char* kName = "qeln::session::Session::~Session";
  base::logDebug("(%s) session delete, handle size : %d", kName, static_cast<int>(objectHandles_.size()));
  SessionObjects& store = SessionObjects::instance();
  for (auto it = objectHandles_.rbegin(); it != objectHandles_.rend(); ++it) {
    base::logDebug("(%s) session object (%lu) ready", kName, *it);
    // Another session may have put its own object at this handle since.
    if (store.list(*it) == nullptr || store.owner(*it) != ownerTag_) continue;
    store.erase(*it);
    base::logDebug("(%s) session object (%lu) deleted", kName, *it);
  }
  // Comes after the loop because a group is given back only when no object is left in it.
  store.releaseGroups(ownerTag_);
}

void Session::findObjectsInit(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  if (finder_) fail(CKR_OPERATION_ACTIVE);
  // Stored in finder_ only once the template is accepted; if setAttrTemplate() throws, no search
  // is left active.
  auto finder = std::make_unique<service::ObjectFinder>();
  finder->setAttrTemplate(templ, count);
  finder_ = std::move(finder);
}

void Session::findObjectsFinal() {
  if (!finder_) fail(CKR_OPERATION_NOT_INITIALIZED);
  finder_.reset();
}

// Neither the key nor the hash id is checked here; an id that SignGenerator does not know is
// refused in sign().
void Session::signInit(CK_OBJECT_HANDLE key, int32_t hashId) {
  static const char* kName = "qeln::session::Session::signInit";
  base::logDebug("%s start.", kName);
  if (signContext_) fail(CKR_OPERATION_ACTIVE);
  signContext_ = std::make_unique<service::SignContext>(service::SignContext{hashId, key});
  base::logDebug("%s end.", kName);
}

void Session::sign(token::Slot& slot, const uint8_t* data, CK_ULONG length, uint8_t* signature,
                   CK_ULONG* signatureLength) {
  static const char* kName = "qeln::session::Session::sign";
  base::logDebug("%s start.", kName);
  if (!signContext_) {
    base::logDebug("(%s) CKR_OPERATION_NOT_INITIALIZED.", kName);
    fail(CKR_OPERATION_NOT_INITIALIZED);
  }
  // A null `signature` with CKR_OK keeps signContext_ for the real call; a delivered signature, or
  // a failure other than CKR_BUFFER_TOO_SMALL, clears it and signInit() is needed again.
  runOperation(signContext_, signature,
               [&] { service::SignGenerator::sign(slot, *signContext_, data, length, signature, signatureLength); });
  base::logDebug("%s end.", kName);
}

void Session::decryptInit(CK_OBJECT_HANDLE key) {
  if (decryptContext_) fail(CKR_OPERATION_ACTIVE);
  decryptContext_ = std::make_unique<service::DecryptContext>(service::DecryptContext{key});
}

void Session::decrypt(token::Slot& slot, const uint8_t* input, CK_ULONG length, uint8_t* output,
                      CK_ULONG* outputLength) {
  if (!decryptContext_) fail(CKR_OPERATION_NOT_INITIALIZED);
  runOperation(decryptContext_, output,
               [&] { service::Decryptor::decrypt(*decryptContext_, slot, input, length, output, outputLength); });
}

// CKA_CLASS decides which object is made; a missing one is CKR_TEMPLATE_INCOMPLETE, one without a
// CK_ULONG value CKR_ATTRIBUTE_VALUE_INVALID. CKO_DATA is taken to be an R value.
CK_OBJECT_HANDLE Session::createObject(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::session::Session::createObject";
  base::logDebug("(%s) start.", kName);
  if (templ == nullptr || count == 0) fail(CKR_ARGUMENTS_BAD);
  CK_ULONG cls = 0;
  const CK_ATTRIBUTE* clsAttr = findAttr(templ, count, CKA_CLASS);
  if (clsAttr == nullptr) fail(CKR_TEMPLATE_INCOMPLETE);
  if (!readULong(clsAttr, &cls)) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  Creator creator(templ, count, ownerTag_, objectHandles_);
  switch (cls) {
    case CKO_DATA: return creator.rValue();
    case CKO_CERTIFICATE: return creator.certificate();
    case CKO_PUBLIC_KEY: return creator.publicKey();
    case CKO_PRIVATE_KEY: return creator.privateKey();
    default:
      base::logDebug("(%s) not supported object.", kName);
      fail(CKR_ATTRIBUTE_VALUE_INVALID);
  }
}

// Works on objects of other sessions too, as the table is shared. The handle stays in
// objectHandles_ of the session that created it, whose destructor skips it if the entry is empty
// or owned by another.
void Session::destroyObject(CK_OBJECT_HANDLE handle) {
  static const char* kName = "qeln::session::Session::destroyObject";
  base::logDebug("(%s) start.", kName);
  SessionObjects& store = SessionObjects::instance();
  if (store.list(handle) == nullptr) fail(CKR_OBJECT_HANDLE_INVALID);
  if (inKeyGroup(handle)) {
    const int g = groupOf(handle);
    // Handle 46 is 10 past the first, so it is group 2 and part 2, the private key.
    const int part = static_cast<int>((handle - kFirstSessionObject) % 4);
    base::logTrace("(%s) Delete Object iTarget[%d], index[%d]", kName, part, g);
    // A certificate takes its whole group with it.
    if (part == static_cast<int>(GroupPart::Certificate)) {
      for (int p = 0; p < 4; ++p) store.erase(groupHandle(g, static_cast<GroupPart>(p)));
    } else {
      store.erase(handle);
    }
  } else {
    store.erase(handle);  // an R value of no group: only itself
  }
  base::logDebug("(%s) end.", kName);
}

void Session::getAttrs(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count) const {
  static const char* kName = "qeln::session::Session::getAttrs";
  base::logDebug("(%s) start.", kName);
  const object::AttrList* list = SessionObjects::instance().list(handle);
  if (list == nullptr) fail(CKR_OBJECT_HANDLE_INVALID);
  if (count > 0 && templ == nullptr) fail(CKR_ARGUMENTS_BAD);
  // The whole template is checked before getAttr() runs, so a request that includes one private
  // component fills in nothing.
  if (inKeyGroup(handle) && (handle - kFirstSessionObject) % 4 == static_cast<CK_OBJECT_HANDLE>(GroupPart::PrivateKey)) {
    for (CK_ULONG i = 0; i < count; ++i)
      if (isSensitive(templ[i].type)) fail(CKR_ATTRIBUTE_SENSITIVE);
  }
  object::Object::getAttr(*list, templ, count);
  base::logDebug("(%s) end.", kName);
}

void Session::setAttrs(CK_OBJECT_HANDLE handle, const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::session::Session::setAttrs";
  base::logDebug("%s start. hObject = %lu", kName, handle);
  SessionObjects& store = SessionObjects::instance();
  object::AttrList* list = store.list(handle);
  if (list == nullptr) fail(CKR_OBJECT_HANDLE_INVALID);
  if (count > 0 && templ == nullptr) fail(CKR_ARGUMENTS_BAD);
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE& a = templ[i];
    if (a.type == CKA_TRUSTED) fail(CKR_ATTRIBUTE_READ_ONLY);
    // Types other than CKA_ID and CKA_TRUSTED are passed over without an error.
    if (a.type != CKA_ID) continue;
    if (a.pValue == nullptr && a.ulValueLen > 0) fail(CKR_ATTRIBUTE_VALUE_INVALID);
    // The id is held twice, in the object's list and in its group; groupFor() compares the group's
    // copy, so both are changed.
    object::Object::setAttr(*list, CKA_ID, a.ulValueLen, a.pValue);
    // An R value of no group has no key id to change.
    if (inKeyGroup(handle)) store.setKeyId(groupOf(handle), static_cast<const uint8_t*>(a.pValue), a.ulValueLen);
  }
  base::logDebug("%s end.", kName);
}

}  // namespace qeln::session
