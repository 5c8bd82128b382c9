// The token's objects: rebuilt from the certificates the token stores,
// created, destroyed, read, changed and searched, with the shared snapshot
// copied in before and out after.
#include <algorithm>
#include <cstring>

#include "log/log_facade.h"
#include "module/module_state.h"
#include "object/template_reader.h"
#include "token/ck_error.h"
#include "token/result_table.h"
#include "token/token.h"

namespace qeln::token {

namespace {

using object::Object;
using object::TemplateReader;

// Slots 0 to 27 belong to key indexes and have handles 1 to 28; slots 28 to 34 hold waiting R
// values and have handles 29 to 35.
constexpr int kKeyHandleCount = 4 * kKeyIndexCount;  // 28: the key indexes' objects
// The kind is also the offset inside an index's group of four: the slot is 4 * index + kind and
// the handle is one more. The private key of index 2 is in slot 10 and has handle 11.
constexpr int kCertificateKind = 0, kPublicKeyKind = 1, kPrivateKeyKind = 2, kRKind = 3;
constexpr int32_t kCertificateKindUnknown = 2;  // the control library derives it
// The width S_StorePublicKey is given: 01 00 01 goes out as 00 01 00 01.
constexpr size_t kExponentLength = 4;
constexpr size_t kMaxValue = object::kMaxValueLength;

constexpr auto check = checkResult;

// Guards each use of attrLists_[h - 1]; 0 and 36 are refused.
bool tokenHandle(CK_OBJECT_HANDLE h) { return h >= 1 && h <= static_cast<CK_OBJECT_HANDLE>(kTokenObjectCount); }
bool pendingHandle(CK_OBJECT_HANDLE h) { return h > kKeyHandleCount && tokenHandle(h); }
// Meaningful for handles 1 to 28 only. Handle 11 gives kind 2 and index 2, but the waiting handle
// 29 gives kind 0 and index 7, which is past the per-index arrays, so callers test pendingHandle
// before they use either result as a key index or kind.
int kindOf(CK_OBJECT_HANDLE h) { return static_cast<int>((h - 1) % 4); }
int indexOf(CK_OBJECT_HANDLE h) { return static_cast<int>((h - 1) / 4); }
// Private keys and R values: only a logged-in caller sees them.
bool loginOnlyHandle(CK_OBJECT_HANDLE h) {
  // The pending test is needed beside the kinds: by arithmetic alone handle 29 would pass for a
  // certificate and be open to everyone.
  return pendingHandle(h) || kindOf(h) == kPrivateKeyKind || kindOf(h) == kRKind;
}
// The private parts of an RSA key. getAttrs answers CKR_ATTRIBUTE_SENSITIVE when a private key is
// asked for one of them.
bool sensitiveType(CK_ATTRIBUTE_TYPE type) {
  switch (type) {
    case CKA_PRIVATE_EXPONENT: case CKA_PRIME_1: case CKA_PRIME_2:
    case CKA_EXPONENT_1: case CKA_EXPONENT_2: case CKA_COEFFICIENT:
      return true;
    default:
      return false;
  }
}

// A big-endian integer's length without its leading zero bytes.
size_t significantLength(const base::ByteArray& value) {
  // An empty value and one made of zeros alone both give 0; 00 00 01 gives 1.
  size_t zeros = 0;
  while (zeros < static_cast<size_t>(value.length()) && value.data()[zeros] == 0) ++zeros;
  return static_cast<size_t>(value.length()) - zeros;
}
// The integer left-padded with zeros to `width` bytes;
// CKR_ATTRIBUTE_VALUE_INVALID when its significant bytes do not fit.
base::ByteArray padded(const base::ByteArray& value, size_t width) {
  const size_t n = significantLength(value);
  // Only significant bytes count, so 00 00 01 00 01 still fits a width of 4 although it is five
  // bytes long.
  if (n > width) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  base::ByteArray out(width);
  // The significant bytes go to the end of the buffer: 01 00 01 in a width of 4 fills offsets 1 to
  // 3. A zero value has nothing to copy.
  if (n > 0) std::memcpy(out.data() + width - n, value.data() + value.length() - n, n);
  return out;
}
// The modulus length of an importable key (1024 or 2048 bits), from the
// value without its leading zeros.
size_t modulusLength(const base::ByteArray& modulus, const char* method) {
  // A 2048-bit modulus sent as 257 bytes with a leading zero counts as 256 and is accepted. One
  // with only 255 significant bytes is refused, not padded up.
  const size_t n = significantLength(modulus);
  if (n != 128 && n != 256) {
    base::logDebug("(%s) modulus of %zu bytes is not supported.", method, n);
    fail(CKR_ATTRIBUTE_VALUE_INVALID);
  }
  return n;
}
// The index comes from the control library and becomes an array subscript, so it has to pass here
// first. Callers start their output variable at -1, which also fails this test if the library left
// it unset.
void checkStoredIndex(int32_t index, const char* method) {
  if (index >= 0 && index < kKeyIndexCount) return;
  base::logDebug("(%s) the control library answered key index %d.", method, index);
  fail(CKR_DEVICE_ERROR);
}
void setBytes(object::AttrList& list, CK_ATTRIBUTE_TYPE type, const base::ByteArray& value) {
  Object::setAttr(list, type, static_cast<CK_ULONG>(value.length()), value.data());
}

// An absent or unavailable attribute equals nothing, not even an empty value. The lengths are
// compared first, so memcmp stays inside both buffers.
bool valueIs(const object::AttrList& list, CK_ATTRIBUTE_TYPE type, const base::ByteArray& value) {
  const object::Attribute* a = Object::find(list, type);
  return a != nullptr && a->available() && a->length == static_cast<CK_ULONG>(value.length()) &&
         (value.empty() || std::memcmp(a->value.data(), value.data(), a->length) == 0);
}

// What both key imports read: the modulus (1024 or 2048 bits once its
// leading zeros are gone, left-padded to that length), the public exponent
// (required for a public key), CKA_ID, CKA_SUBJECT and CKA_TOKEN.
KeyTemplate readKeyTemplate(const TemplateReader& t, bool exponentRequired, const char* method) {
  KeyTemplate key;
  key.onToken = t.flag(CKA_TOKEN, true);
  t.bytes(CKA_SUBJECT, key.subject, kMaxValue);
  t.bytes(CKA_ID, key.id, kMaxValue);
  base::ByteArray modulus;
  t.required(CKA_MODULUS, modulus, kMaxValue);
  if (exponentRequired)
    t.required(CKA_PUBLIC_EXPONENT, key.exponent, kMaxValue);
  else
    t.bytes(CKA_PUBLIC_EXPONENT, key.exponent, kMaxValue);
  // The length is fixed before padding, because both the padded modulus and bits() derive from it:
  // 256 bytes make a 2048-bit key.
  key.modulusLength = modulusLength(modulus, method);
  key.modulus = padded(modulus, key.modulusLength);
  return key;
}

// Builds the data object for an R value, used both for the one of a key index and for one still
// waiting for its certificate.
std::unique_ptr<object::AttrList> rObject(const std::string& label, const base::ByteArray& value, bool onToken) {
  object::Data data;
  data.label = label;
  data.value = value;
  auto list = data.toObject();
  Object::setBool(*list, CKA_TOKEN, onToken);
  return list;
}

// Fn is not deduced from the function constant, so the compiler cannot notice a mismatch. Each
// call must pair the constant with the type of the same function.
template <typename Fn>
module::ControlCall<Fn> control(module::ControlFn which) {
  return module::controlApi().call<Fn>(which);
}

}  // namespace

// Copies the template's values into the member before building the list, then sets the attributes
// the member does not carry. Anything else the member needs, such as modulusBits, has to be set by
// the caller before this call; usage flags are added to the returned list.
std::unique_ptr<object::AttrList> KeyTemplate::toObject(object::KeyMember& member) const {
  member.modulus = modulus;
  member.exponent = exponent;
  member.certKind = object::kSigningCert;
  auto list = member.toObject();
  setBytes(*list, CKA_ID, id);
  Object::setBool(*list, CKA_TOKEN, onToken);
  setBytes(*list, CKA_SUBJECT, subject);
  return list;
}

// ---- Rebuild

void Token::getCertList() {
  static const char* kName = "qeln::token::Token::getCertList";
  base::logDebug("%s start.", kName);
  int32_t count = 0;
  // Parallel arrays: entry e describes key index index[e], whose certificate has length[e] bytes.
  // The entry number is not the key index.
  int32_t index[kKeyIndexCount] = {};
  int32_t length[kKeyIndexCount] = {};
  check(control<module::S_GetCertificateList_t>(module::kGetCertificateList)(tokenID_, &count, index, length), kName,
        "S_GetCertificateList");
  base::logTrace("(%s) Certificate Count: [%d].", kName, count);
  // The count comes from the control library while the arrays hold seven entries, so 9 is read as
  // 7 and a negative count as 0.
  count = std::clamp(count, 0, kKeyIndexCount);
  for (int e = 0; e < count; ++e) {
    base::logTrace("(%s) Certificate index: [%d].", kName, index[e]);
    // An unusable entry is skipped instead of failing the call, so the other certificates still
    // load.
    if (index[e] < 0 || index[e] >= kKeyIndexCount) {
      base::logDebug("(%s) listed key index %d is not supported.", kName, index[e]);
      continue;
    }
    // Records only where the certificate is and how long it is; certSetsToObjects loads it
    // afterwards. If an index is listed twice, the later entry replaces the earlier one.
    certSets_[index[e]] = std::make_unique<object::CertificateSet>(tokenID_, index[e], length[e]);
  }
  base::logDebug("%s end.", kName);
}

// Clears the lists first and then fills them index by index from the token, so what remains after
// an exception is incomplete; login relies on that exception to undo itself. It runs after a
// session is opened and again after login, since loggedIn_ decides which members are read and
// published.
void Token::certSetsToObjects() {
  static const char* kName = "qeln::token::Token::certSetsToObjects";
  base::logDebug("%s start.", kName);
  // Everything is dropped before the token is asked, so an index it no longer lists cannot keep
  // objects from an earlier rebuild.
  for (auto& set : certSets_) set.reset();
  for (auto& list : attrLists_) list.reset();
  for (auto& label : certLabels_) label.clear();
  getCertList();
  for (int i = 0; i < kKeyIndexCount; ++i) {
    if (!certSets_[i]) continue;
    object::CertificateSet& set = *certSets_[i];
    // A set that does not load leaves its index without objects, and the loop goes on with the
    // next one.
    if (!set.load(loggedIn_)) {
      certSets_[i].reset();
      continue;
    }
    // Overwrites the ID in place. An index without a loaded certificate keeps the ID it had, so
    // getIndex still finds it by that ID.
    set.getKeyId(*keyIds_[i]);
    // Read whatever the login state, so load must leave data set whenever it succeeds. Only the R
    // object made from it depends on login.
    certLabels_[i] = set.data->label;
    object::CertSetMember* members[4] = {set.certificate.get(), set.publicKey.get(), set.privateKey.get(),
                                         loggedIn_ ? set.data.get() : nullptr};
    // Built aside first, so an index is published with its complete group or not at all.
    std::unique_ptr<object::AttrList> lists[4];
    bool fits = true;
    for (int kind = 0; kind < 4; ++kind) {
      if (members[kind] == nullptr) continue;
      lists[kind] = members[kind]->toObject();
      // The R object gets no CKA_ID here; it is tied to its certificate by the label.
      if (kind != kRKind) setBytes(*lists[kind], CKA_ID, *keyIds_[i]);
      fits = fits && Object::fitsRecord(*lists[kind]);
    }
    // A certificate of 2,049 to 2,080 bytes is on the token but cannot be
    // shared: its index is left out rather than failing every session.
    if (!fits) {
      base::logDebug("(%s) index %d: its objects do not fit the snapshot (certificate of %d bytes); the index is "
                     "left out.", kName, i, set.length);
      certSets_[i].reset();
      certLabels_[i].clear();
      continue;
    }
    // Index 3 fills slots 12 to 15, which are handles 13 to 16. A kind without a member moves in
    // as null and leaves its slot empty.
    for (int kind = 0; kind < 4; ++kind) attrLists_[4 * i + kind] = std::move(lists[kind]);
  }
  copyOut();
  base::logDebug("(%s) end.", kName);
}

// Returns the lowest index whose ID matches. The create methods pass the result to the control
// library as the wanted index, where -1 stands for none, and learn from its output where the
// object was stored.
int Token::getIndex(const base::ByteArray& id) const {
  static const char* kName = "qeln::token::Token::getIndex";
  base::logTrace("(%s) keyID : %s", kName, object::hexText(id).c_str());
  // An empty ID names no key index: it asks for a new one.
  if (!id.empty()) {
    for (int i = 0; i < kKeyIndexCount; ++i) {
      base::logTrace("(%s) keyID : %s", kName, object::hexText(*keyIds_[i]).c_str());
      if (keyIds_[i]->equals(id)) {
        base::logDebug("(%s) end, return %d", kName, i);
        return i;
      }
    }
  }
  base::logDebug("(%s) end, return -1.", kName);
  return -1;
}

// ---- Create

CK_OBJECT_HANDLE Token::createObject(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::token::Token::createObject";
  base::logDebug("%s start.", kName);
  if (templ == nullptr || count == 0) fail(CKR_ARGUMENTS_BAD);
  // The class is read before copyIn, so a template without one fails before the lists or the image
  // are touched.
  const std::optional<CK_ULONG> cls = TemplateReader(templ, count).ulong(CKA_CLASS);
  if (!cls) {
    base::logDebug("(%s) no CKA_CLASS.", kName);
    fail(CKR_TEMPLATE_INCOMPLETE);
  }
  // Other processes may have changed the image, so the creators have to choose slots from its
  // present state.
  copyIn();
  CK_OBJECT_HANDLE handle = 0;
  switch (*cls) {
    case CKO_DATA: handle = createR(templ, count); break;
    case CKO_CERTIFICATE: handle = createCertificate(templ, count); break;
    case CKO_PUBLIC_KEY: handle = createPublicKey(templ, count); break;
    case CKO_PRIVATE_KEY: handle = createPrivateKey(templ, count); break;
    default:
      base::logDebug("(%s) not supported object.", kName);
      fail(CKR_ATTRIBUTE_VALUE_INVALID);
  }
  // Reached only when a creator returned. One that throws skips this write, so the shared image
  // stays as it was. The creators do not write the image themselves.
  copyOut();
  base::logDebug("(%s) end.", kName);
  return handle;
}

// Reads and decodes the whole template first, then pushes the certificate, confirms that the token
// really holds it, and only then changes the ID, the label and the lists. A failure up to that
// confirmation leaves this object's own state unchanged.
CK_OBJECT_HANDLE Token::createCertificate(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::token::Token::createCertificate";
  const TemplateReader t(templ, count);
  // The token takes up to 2,080 bytes, a snapshot attribute 2,048: a
  // longer certificate is refused before the token stores it.
  base::ByteArray der;
  t.required(CKA_VALUE, der, kMaxValue);
  base::logDebug("(%s) cert length: %d.", kName, der.length());
  base::ByteArray id;
  const bool hasId = t.bytes(CKA_ID, id, kMaxValue);
  if (hasId) base::logDebug("(%s) CKA_ID set.", kName);
  const bool onToken = t.flag(CKA_TOKEN, true);
  object::Certificate certificate(der.data(), static_cast<size_t>(der.length()));
  if (!certificate.decoded()) {
    base::logDebug("(%s) the certificate does not decode.", kName);
    fail(CKR_ATTRIBUTE_VALUE_INVALID);
  }
  // Without a CKA_ID the ID is taken from the certificate, so it can still find the key index that
  // its key pair already uses.
  if (!hasId) certificate.getKeyId(id);

  // k is the index asked for and s the one the control library reports; what follows is stored
  // under s.
  const int k = getIndex(id);
  int32_t s = -1;
  const int32_t pushed = control<module::S_PushCertificate_t>(module::kPushCertificate)(
      tokenID_, k, der.data(), der.length(), kCertificateKindUnknown, nullptr, &s);
  // The control library keeps a certificate whose key pair it has not seen
  // waiting for the keys; none come after this call, so nothing may stay
  // there, and the certificate counts as stored only once the token holds it.
  if (s >= 0 && s < kKeyIndexCount) forgetPending(s);
  // Checked only after forgetPending, so a push that failed but still named an index has its
  // leftover dropped as well.
  check(pushed, kName, "S_PushCertificate");
  checkStoredIndex(s, kName);
  if (!tokenHoldsCertificate(s, der)) {
    base::logDebug("(%s) the token holds no key pair for the certificate at index %d; not stored.", kName, s);
    fail(CKR_ATTRIBUTE_VALUE_INVALID);
  }
  base::logDebug("(%s) cert stored index: %d.", kName, s);
  // When k was found, the entry at k already equals this ID and needs no change.
  if (k == -1) keyIds_[s]->assign(id.data(), static_cast<size_t>(id.length()));
  // The label by which createR later finds this index when it is given an R value.
  certLabels_[s] = certificate.getRandomLabel();

  // Each pair is a label and an R value. If several waiting values carry this label, the one that
  // arrived first is used.
  auto waiting = std::find_if(pendingR_.begin(), pendingR_.end(), [&](const auto& entry) {
    return std::string(entry.first.data(), entry.first.data() + entry.first.length()) == certLabels_[s];
  });
  if (waiting != pendingR_.end()) {
    base::logDebug("(%s) Stored Certificate R", kName);
    // Goes to the token before the waiting entry is removed, so if this throws the pair and its
    // object keep waiting.
    addR(s, waiting->second);
    // The waiting object becomes the key index's R object.
    for (int n = kKeyHandleCount; n < kTokenObjectCount; ++n) {
      // pendingR_ does not record which slot shows a pair, so the slot is recognised by label and
      // value. Each slot with the same two is cleared, duplicates included.
      auto& list = attrLists_[n];
      if (list && valueIs(*list, CKA_LABEL, waiting->first) && valueIs(*list, CKA_VALUE, waiting->second))
        list.reset();
    }
    attrLists_[4 * s + kRKind] = rObject(certLabels_[s], waiting->second, true);
    // Last, because the lines above still read the R value through this iterator.
    pendingR_.erase(waiting);
  }

  auto list = certificate.toObject();
  setBytes(*list, CKA_ID, id);
  Object::setBool(*list, CKA_TOKEN, onToken);
  attrLists_[4 * s] = std::move(list);
  base::logDebug("(%s) hCertHandle : %d", kName, 4 * s + 1);
  // Index 2 gives handle 9.
  return static_cast<CK_OBJECT_HANDLE>(4 * s + 1);
}

// The result is ignored on purpose of the flow: the caller goes on to check the push itself, and a
// refusal here must not replace that answer.
void Token::forgetPending(int index) {
  control<module::S_DeleteKeyContext_t>(module::kDeleteKeyContext)(tokenID_, index);
}

// Asks the token instead of relying on the push result: the index must be listed, the length must
// agree, and the bytes read back must be the same. A failed query throws and does not count as
// false.
bool Token::tokenHoldsCertificate(int index, const base::ByteArray& der) {
  static const char* kName = "qeln::token::Token::tokenHoldsCertificate";
  int32_t count = 0;
  int32_t listed[kKeyIndexCount] = {};
  int32_t length[kKeyIndexCount] = {};
  check(control<module::S_GetCertificateList_t>(module::kGetCertificateList)(tokenID_, &count, listed, length), kName,
        "S_GetCertificateList");
  count = std::clamp(count, 0, kKeyIndexCount);
  // Searches for the key index; the position found then selects the length. With 4 and 1 listed,
  // index 1 is at position 1, so length[1] applies.
  const int32_t* entry = std::find(listed, listed + count, index);
  // The length has to match before the certificate is read, because S_GetCertificate is given no
  // buffer size and the buffer below is exactly der.length() bytes.
  if (entry == listed + count || length[entry - listed] != der.length()) return false;
  base::ByteArray stored(static_cast<size_t>(der.length()));
  check(control<module::S_GetCertificate_t>(module::kGetCertificate)(tokenID_, index, stored.data()), kName,
        "S_GetCertificate");
  return stored.equals(der);
}

// No length is passed on, so r must have the full kRValueLength bytes. createR checks this before
// a value comes here or starts to wait.
void Token::addR(int index, const base::ByteArray& r) {
  check(control<module::S_PutCertificateR_t>(module::kPutCertificateR)(tokenID_, index, r.data()),
        "qeln::token::Token::addR", "S_PutCertificateR");
}

// An R value is matched to a certificate by label. With a match it is written to the token at
// once; otherwise it is kept in pendingR_ and shown in a waiting slot until createCertificate
// stores a certificate with that label.
CK_OBJECT_HANDLE Token::createR(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::token::Token::createR";
  if (!loggedIn_) fail(CKR_USER_NOT_LOGGED_IN);
  const TemplateReader t(templ, count);
  base::ByteArray label, value;
  t.bytes(CKA_LABEL, label, kMaxValue);
  t.required(CKA_VALUE, value, kMaxValue);
  // Exactly this length is accepted, since addR hands over a bare pointer.
  if (value.length() != static_cast<int32_t>(object::kRValueLength)) fail(CKR_ATTRIBUTE_VALUE_INVALID);
  const bool onToken = t.flag(CKA_TOKEN, true);
  const std::string text(label.data(), label.data() + label.length());

  // Only a stored certificate has a label; an empty one matches nothing.
  for (int i = 0; i < kKeyIndexCount; ++i) {
    if (certLabels_[i].empty() || certLabels_[i] != text) continue;
    // The token comes first: if it refuses, the exception leaves the index's R object as it was.
    addR(i, value);
    attrLists_[4 * i + kRKind] = rObject(text, value, onToken);
    return static_cast<CK_OBJECT_HANDLE>(4 * i + 4);
  }
  base::logDebug("(%s) !!!! Check Stored Certificate R, index is -1", kName);
  // Takes the first free slot from 28 on, so the first waiting value gets handle 29. The pair and
  // the slot are filled together, because createCertificate and destroyObject look for both.
  for (int n = kKeyHandleCount; n < kTokenObjectCount; ++n) {
    if (attrLists_[n]) continue;
    pendingR_.emplace_back(label, value);
    attrLists_[n] = rObject(text, value, true);
    return static_cast<CK_OBJECT_HANDLE>(n + 1);
  }
  base::logDebug("(%s) all %d waiting R entries are taken.", kName, kTokenObjectCount - kKeyHandleCount);
  fail(CKR_DEVICE_MEMORY);
}

// Checks every value the import uses before the token is called, then builds the object from the
// same values and files it at the index the control library reports.
CK_OBJECT_HANDLE Token::createPublicKey(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::token::Token::createPublicKey";
  if (!loggedIn_) fail(CKR_USER_NOT_LOGGED_IN);
  const TemplateReader t(templ, count);
  const KeyTemplate key = readKeyTemplate(t, true, kName);
  const std::optional<CK_ULONG> bits = t.ulong(CKA_MODULUS_BITS);
  const bool encrypt = t.flag(CKA_ENCRYPT, false), wrap = t.flag(CKA_WRAP, false), verify = t.flag(CKA_VERIFY, true);
  // Absent or zero means the caller stated no size. Any other value must equal the size taken from
  // the stripped modulus: 257 bytes with a leading zero go with 2048, not 2056.
  if (bits && *bits != 0 && *bits != static_cast<CK_ULONG>(key.bits())) {
    base::logDebug("(%s) CKA_MODULUS_BITS %lu against a modulus of %zu bytes.", kName, *bits, key.modulusLength);
    fail(CKR_ATTRIBUTE_VALUE_INVALID);
  }
  // The store call takes no exponent length, so the value is brought to a fixed four bytes. An
  // exponent with five significant bytes is refused here.
  const base::ByteArray e = padded(key.exponent, kExponentLength);
  const int k = getIndex(key.id);
  int32_t s = -1;
  check(control<module::S_StorePublicKey_t>(module::kStorePublicKey)(tokenID_, k, key.bits(), key.modulus.data(),
                                                                      e.data(), &s),
        kName, "S_StorePublicKey");

  object::PublicKey object;
  // Has to be set before toObject, which builds the list from the member.
  object.modulusBits = key.bits();
  auto list = key.toObject(object);
  Object::setBool(*list, CKA_WRAP, wrap);
  Object::setBool(*list, CKA_VERIFY, verify);
  Object::setBool(*list, CKA_ENCRYPT, encrypt);
  return storeKeyObject(k, s, kPublicKeyKind, key, std::move(list), kName);
}

// Needs the modulus and all five CRT values, while the public exponent is optional and the private
// exponent is not read. The CRT values go to the control library only; the object built afterwards
// receives the modulus, public exponent, ID, subject and flags.
CK_OBJECT_HANDLE Token::createPrivateKey(const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::token::Token::createPrivateKey";
  if (!loggedIn_) fail(CKR_USER_NOT_LOGGED_IN);
  const TemplateReader t(templ, count);
  const KeyTemplate key = readKeyTemplate(t, false, kName);
  static constexpr CK_ATTRIBUTE_TYPE kCrtTypes[5] = {CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2,
                                                     CKA_COEFFICIENT};
  base::ByteArray crt[5];  // each half the modulus, as the control library reads them
  for (int i = 0; i < 5; ++i) {
    base::ByteArray given;
    t.required(kCrtTypes[i], given, kMaxValue);
    // 64 bytes each for a 1024-bit key and 128 for a 2048-bit key. A value that came without its
    // leading zeros is filled up, and one that is too long is refused.
    crt[i] = padded(given, key.modulusLength / 2);
  }
  const bool sign = t.flag(CKA_SIGN, true), unwrap = t.flag(CKA_UNWRAP, false);
  const int k = getIndex(key.id);
  int32_t s = -1;
  // The CRT lengths are not passed but follow from the bit count, and the arguments must keep the
  // order of kCrtTypes.
  check(control<module::S_StorePrivateKeyCRT_t>(module::kStorePrivateKeyCRT)(
            tokenID_, k, key.bits(), crt[0].data(), crt[1].data(), crt[2].data(), crt[3].data(), crt[4].data(), &s),
        kName, "S_StorePrivateKeyCRT");

  object::PrivateKey object;
  auto list = key.toObject(object);
  Object::setBool(*list, CKA_SIGN, sign);
  Object::setBool(*list, CKA_UNWRAP, unwrap);
  return storeKeyObject(k, s, kPrivateKeyKind, key, std::move(list), kName);
}

// The common end of both key imports, called once the control library has accepted the key. It
// replaces whatever object the slot held: stored index 3 with the private-key kind fills slot 14
// and returns handle 15.
CK_OBJECT_HANDLE Token::storeKeyObject(int requested, int32_t stored, int kind, const KeyTemplate& key,
                                       std::unique_ptr<object::AttrList> list, const char* method) {
  // Must come before the two subscripts below.
  checkStoredIndex(stored, method);
  // A key that matched no index brings its own ID, so a certificate or second key half imported
  // later with the same ID finds this index.
  if (requested == -1) keyIds_[stored]->assign(key.id.data(), static_cast<size_t>(key.id.length()));
  attrLists_[4 * stored + kind] = std::move(list);
  return static_cast<CK_OBJECT_HANDLE>(4 * stored + kind + 1);
}

// ---- Destroy, read, change, find

void Token::destroyObject(CK_OBJECT_HANDLE handle, bool readWriteSession) {
  static const char* kName = "qeln::token::Token::destroyObject";
  // For a waiting handle these numbers are only good for the log: handle 30 gives kind 1 and index
  // 7. That is why the pending branch is tested first below.
  const int iTarget = tokenHandle(handle) ? kindOf(handle) : -1;
  const int index = tokenHandle(handle) ? indexOf(handle) : -1;
  base::logDebug("(%s) tokenID[%d], hObject[%lu], iTarget[%d], index[%d]", kName, tokenID_, handle, iTarget, index);
  if (!tokenHandle(handle)) {
    base::logDebug("(%s) hObject : %lu, CKR_OBJECT_HANDLE_INVALID.", kName, handle);
    fail(CKR_OBJECT_HANDLE_INVALID);
  }
  if (!readWriteSession) fail(CKR_SESSION_READ_ONLY);
  copyIn();
  // A reference to the slot itself, so resetting it empties the entry in attrLists_.
  std::unique_ptr<object::AttrList>& list = attrLists_[handle - 1];
  if (!list) {
    base::logDebug("(%s) hObject is null", kName);
    fail(CKR_OBJECT_HANDLE_INVALID);
  }
  if (!loggedIn_ && Object::isLoginOnly(*list)) fail(CKR_USER_NOT_LOGGED_IN);
  // The certificate's deletion clears its whole key index, the private key
  // included: that is for the logged-in user alone.
  if (!loggedIn_ && iTarget == kCertificateKind && holdsKey(index)) {
    base::logDebug("(%s) index %d holds a key; not logged in.", kName, index);
    fail(CKR_USER_NOT_LOGGED_IN);
  }

  // A failed delete writes the image back before it throws.
  auto deleted = [&](int32_t r, const char* function, const char* what) {
    // On an error the check throws, so the code after each call of this lambda runs only when the
    // token accepted the deletion.
    if (r != 0) {
      base::logTrace("(%s) %s error, tokenID[%d], iTarget[%d], index[%d], result = %x", kName, function, tokenID_,
                     iTarget, index, static_cast<unsigned>(r));
      copyOut();
      check(r, kName, function);
    }
    base::logTrace("(%s) Delete %s Object success tokenID[%d], iTarget[%d], index[%d]", kName, what, tokenID_,
                   iTarget, index);
  };
  if (pendingHandle(handle)) {
    // Its pair no longer waits: a certificate stored later gets no R value
    // the caller destroyed.
    auto waiting = std::find_if(pendingR_.begin(), pendingR_.end(), [&](const auto& entry) {
      // Label and value identify the pair. This has to happen before the list is reset, because
      // the comparison reads both from it.
      return valueIs(*list, CKA_LABEL, entry.first) && valueIs(*list, CKA_VALUE, entry.second);
    });
    if (waiting != pendingR_.end()) pendingR_.erase(waiting);
    list.reset();
  } else if (iTarget == kCertificateKind) {
    // The token goes first; the set, the label and the four objects are dropped only after it has
    // agreed.
    deleted(control<module::S_DeleteCertificate_t>(module::kDeleteCertificate)(tokenID_, index),
            "S_DeleteCertificate", "Certificate");
    certSets_[index].reset();
    certLabels_[index].clear();
    for (int kind = 0; kind < 4; ++kind) attrLists_[4 * index + kind].reset();
  } else if (iTarget == kPublicKeyKind || iTarget == kPrivateKeyKind) {
    // Only the slot of the given handle is emptied afterwards. The other key object and the
    // certificate of the index stay listed.
    deleted(control<module::S_DeleteKeyContext_t>(module::kDeleteKeyContext)(tokenID_, index), "S_DeleteKeyContext",
            "Key");
    list.reset();
  } else {
    list.reset();  // the R value stays on the token
    base::logTrace("(%s) Delete R Object success tokenID[%d], iTarget[%d], index[%d]", kName, tokenID_, iTarget,
                   index);
  }
  copyOut();
  base::logDebug("(%s) end.", kName);
}

void Token::getAttrs(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::token::Token::getAttrs";
  base::logDebug("%s start. hObject(%lu)", kName, handle);
  if (!tokenHandle(handle)) {
    base::logDebug("(%s) hObject : %lu, CKR_OBJECT_HANDLE_INVALID.", kName, handle);
    fail(CKR_OBJECT_HANDLE_INVALID);
  }
  if (templ == nullptr && count > 0) fail(CKR_ARGUMENTS_BAD);
  // Decided from the handle alone and before the lookup, so a caller without login gets the same
  // answer whether or not the slot is filled.
  if (!loggedIn_ && loginOnlyHandle(handle)) fail(CKR_USER_NOT_LOGGED_IN);
  copyIn();
  const std::unique_ptr<object::AttrList>& list = attrLists_[handle - 1];
  if (!list) {
    base::logDebug("(%s) hObject is null", kName);
    fail(CKR_OBJECT_HANDLE_INVALID);
  }
  // The second test looks at the object's own attributes and so also covers a certificate or
  // public-key handle whose object is marked login-only.
  if (!loggedIn_ && Object::isLoginOnly(*list)) fail(CKR_USER_NOT_LOGGED_IN);
  // The error is held back, not thrown at once, because the test for sensitive types below may
  // still replace it.
  CK_RV kept = CKR_OK;
  try {
    Object::getAttr(*list, templ, count);
  } catch (CK_RV rv) {
    base::logDebug("(%s) error rv : %lx", kName, rv);
    kept = rv;
  }
  // One sensitive type in the template decides the result, even if getAttr succeeded or reported
  // something else. Waiting handles are excluded because the kind does not apply to them: handle
  // 31 would count as a private key.
  if (!pendingHandle(handle) && kindOf(handle) == kPrivateKeyKind &&
      std::any_of(templ, templ + count, [](const CK_ATTRIBUTE& a) { return sensitiveType(a.type); }))
    kept = CKR_ATTRIBUTE_SENSITIVE;
  base::logDebug("(%s) end.", kName);
  if (kept != CKR_OK) fail(kept);
}

void Token::setAttrs(CK_OBJECT_HANDLE handle, const CK_ATTRIBUTE* templ, CK_ULONG count) {
  static const char* kName = "qeln::token::Token::setAttrs";
  base::logDebug("%s start. hObject(%lu)", kName, handle);
  if (templ == nullptr && count > 0) fail(CKR_ARGUMENTS_BAD);
  // The range test comes first because the kind of a handle outside 1 to 35 means nothing; such a
  // handle is refused after copyIn instead.
  if (!loggedIn_ && tokenHandle(handle) && loginOnlyHandle(handle)) {
    base::logDebug("(%s) CKR_USER_NOT_LOGGED_IN.", kName);
    fail(CKR_USER_NOT_LOGGED_IN);
  }
  copyIn();
  if (!tokenHandle(handle) || !attrLists_[handle - 1]) {
    base::logError("(%s) CKR_OBJECT_HANDLE_INVALID.", kName);
    fail(CKR_OBJECT_HANDLE_INVALID);
  }
  object::AttrList& list = *attrLists_[handle - 1];
  if (!loggedIn_ && Object::isLoginOnly(list)) fail(CKR_USER_NOT_LOGGED_IN);
  // The whole template is checked before anything changes.
  for (CK_ULONG i = 0; i < count; ++i) {
    // This pass only looks, so a CKA_TRUSTED that follows a CKA_ID refuses the call before the ID
    // has changed.
    if (templ[i].type == CKA_TRUSTED) fail(CKR_ATTRIBUTE_READ_ONLY);
    // An empty ID may come with a null pointer; a non-empty one may not. The length limit is the
    // one a snapshot attribute can hold.
    if (templ[i].type == CKA_ID && (templ[i].ulValueLen > kMaxValue || (templ[i].ulValueLen > 0 && !templ[i].pValue)))
      fail(CKR_ATTRIBUTE_VALUE_INVALID);
  }
  for (CK_ULONG i = 0; i < count; ++i) {
    if (templ[i].type != CKA_ID) continue;  // nothing else changes
    // If the template names CKA_ID twice, the later value stays.
    Object::setAttr(list, CKA_ID, templ[i].ulValueLen, templ[i].pValue);
    // A waiting object belongs to no key index: handle 29 would give index 7, past the end of
    // keyIds_.
    if (!pendingHandle(handle))
      keyIds_[indexOf(handle)]->assign(static_cast<const uint8_t*>(templ[i].pValue), templ[i].ulValueLen);
  }
  copyOut();
  base::logDebug("%s end.", kName);
}

// From object index *cursor on. A full output leaves the cursor at the next
// index; a pass that reaches the end after a match sets it to 35 (this
// search has no more token objects); a pass without a match leaves it.
CK_ULONG Token::findObjects(const CK_ATTRIBUTE* templ, CK_ULONG count, int* cursor, CK_ULONG maximum,
                            CK_OBJECT_HANDLE* out) {
  static const char* kName = "qeln::token::Token::findObjects";
  // A maximum of at least 1 is needed below, where the count is compared only after a handle has
  // been written.
  if (out == nullptr || maximum < 1 || cursor == nullptr || (templ == nullptr && count > 0)) fail(CKR_ARGUMENTS_BAD);
  copyIn();
  CK_ULONG found = 0;
  // The cursor is a slot number, so 5 resumes at handle 6; a negative one starts from the
  // beginning.
  for (int n = std::max(*cursor, 0); n < kTokenObjectCount; ++n) {
    const auto& list = attrLists_[n];
    // Login-only objects are passed over without an error, so the search does not tell the caller
    // that they exist.
    if (!list || (!loggedIn_ && Object::isLoginOnly(*list))) continue;
    // An empty template matches every visible object.
    if (count != 0 && !Object::isMatch(*list, templ, count)) continue;
    out[found++] = static_cast<CK_OBJECT_HANDLE>(n + 1);
    // With matches in slots 0, 4 and 8 and a maximum of 2, the first call returns handles 1 and 5
    // and leaves the cursor at 5. The second returns handle 9 and sets it to 35, and the third
    // finds nothing.
    if (found == maximum) {
      *cursor = n + 1;
      base::logDebug("(%s) end.", kName);
      return found;
    }
  }
  if (found > 0) *cursor = kTokenObjectCount;
  base::logDebug("(%s) end.", kName);
  return found;
}

}  // namespace qeln::token
