// The CMP client: the entries, the context of a call, the built-in key
// callbacks and the request/response exchange with its state machine.
#include "service/cmp/cmp.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "PrivateKeyInfo.h"
#include "base/error.h"
#include "crypto/hash.h"
#include "crypto/key/sign.h"
#include "crypto/random.h"
#include "crypto/rsa/rsa_keys.h"
#include "crypto/rsa/rsa_schemes.h"
#include "platform/debug_sink.h"
#include "platform/settings.h"
#include "service/cmp/connection.h"
#include "service/cmp/context.h"
#include "service/cmp/messages.h"
#include "service/cmp/owned.h"
#include "service/cmp/protection.h"

namespace {

// Runs one certificate operation (issue, update or revoke) against the authority over a socket. An
// entry checks its arguments, sets up a context and hands it to run, which connects, lets
// runExchange alternate between building a request and processing the answer until the state is
// DONE or ERROR, then copies the outcome into the result. That context holds the state, the
// socket, the secrets and the key pairs, and the helpers share it. The built-in key callbacks get
// it through their user pointer and make RSA keys on demand. It is wiped when the entry returns,
// so whatever the caller keeps must be copied out before then.
enum { kReferenceMax = 100, kNonceLength = 16, kKeyBits = 2048 };

// The buffer is one byte longer than the text and zeroed by calloc, which supplies the terminator.
// An empty string still gives a one-byte buffer, so for non-null input a null return means that
// memory ran out.
char* copyText(const char* s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::strlen(s);
  char* out = static_cast<char*>(calloc(n + 1, 1));
  if (out != nullptr) std::memcpy(out, s, n);
  return out;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The length has to be
// measured before the wipe, since the wipe destroys the text that strlen reads.
void wipeText(char*& s) {
  if (s == nullptr) return;
  plat::secureZero(s, std::strlen(s));
  free(s);
  s = nullptr;
}

}  // namespace

// The closing wipe of the whole struct must stay last: it erases the pointers that the calls above
// it need to release their memory. Every field then reads zero, including the socket, whereas an
// unconnected context holds -1.
void QVCMP_ReleaseContext(QVCMPContext* c) {
  QVSocket_Close(&c->connection);
  wipeText(c->referenceNumber);
  wipeText(c->secret);
  wipeText(c->senderText);
  wipeText(c->recipientText);
  QVBinaryList_Clear(&c->statusText);
  QVBinary_SecureClear(&c->failInfo);
  QVPairList_Clear(&c->infoPairs);
  QVPairList_Clear(&c->keyPairs);
  QVBinary_Clear(&c->caSignCert);
  QVBinary_Clear(&c->vidCert);
  QVBinaryList_Clear(&c->caCertificates);
  QVBinaryList_Clear(&c->certificates);
  QVBinary_SecureClear(&c->randomNum);
  QVBinary_Clear(&c->senderKID);
  QVBinary_Clear(&c->recipKID);
  QVBinary_SecureClear(&c->senderNonce);
  QVBinaryList_Clear(&c->freeText);
  QVBinaryList_Clear(&c->updateCertificates);
  QVBinaryList_Clear(&c->updateKeys);
  plat::secureZero(c, sizeof *c);
}

namespace {

// Owns the context for the length of one entry call, so each early return closes the socket and
// wipes the secrets. It must stay where it was built, because the built-in callbacks keep a
// pointer to c.
struct Context {
  QVCMPContext c{};
  // Zero is a valid descriptor, so the value-initialised socket field needs an explicit "none".
  Context() { c.connection.socket = -1; }
  ~Context() { QVCMP_ReleaseContext(&c); }
};

// The key pair at index 0 or 1 (key RSAPublicKey DER, value RSAPrivateKey
// DER), or null.
const QVPairList* keyPair(const QVCMPContext* c, int32_t index) {
  const QVPairList* node = &c->keyPairs;
  for (int32_t i = 0; node != nullptr && i < index; ++i) node = node->next;
  // The list head is embedded in the context and exists even before a pair is stored, so an empty
  // node counts as no pair.
  if (node == nullptr || node->key.length <= 0 || node->value.length <= 0) return nullptr;
  return node;
}

// Adds pairs until the one at index exists, so asking for 1 on an empty list makes pair 0 as well.
// An existing pair is kept, which lets later callbacks work with the same key. Other indexes
// succeed without making anything, so that QV_CMP_CURRENT_KEY can pass through here from
// defaultSign.
int32_t ensureKeyPair(QVCMPContext* c, int32_t index) {
  if (index != 0 && index != 1) return QV_PKI_OK;
  while (keyPair(c, index) == nullptr) {
    QVRsaPrivateKey priv{};
    QVRsaPublicKey pub{};
    int32_t rc = QVRsa_MakeKeyPair(kKeyBits, &priv, &pub, 65537);
    uint8_t pubDer[600], privDer[2400];
    int32_t pubLength = sizeof pubDer, privLength = sizeof privDer;
    if (rc == 0) rc = QVRsa_EncodePublicKey(pubDer, &pubLength, &pub);
    if (rc == 0) rc = QVRsa_EncodePrivateKey(privDer, &privLength, &priv);
    QVRsa_FreePrivateKey(&priv);
    QVRsa_FreePublicKey(&pub);
    // These only point at the stack buffers, so the list has to hold its own copies. They are not
    // cleared, as there is no heap memory behind them.
    QVBinary key{pubDer, pubLength}, value{privDer, privLength};
    if (rc == 0 && QVPairList_Add(&c->keyPairs, &key, &value) != 0) rc = QV_PKI_MEMORY;
    // Wiped before rc is tested, so the private key does not stay on the stack when encoding or
    // adding failed.
    plat::secureZero(privDer, sizeof privDer);
    if (rc != 0) return rc;
  }
  return QV_PKI_OK;
}

// The private key DER for a built-in callback: pair 0 or 1, or for 100 the
// caller's current key.
const QVBinary* privateKeyFor(const QVCMPContext* c, int32_t index) {
  if (index == QV_CMP_CURRENT_KEY) return c->updateKeys.value.length > 0 ? &c->updateKeys.value : nullptr;
  const QVPairList* pair = (index == 0 || index == 1) ? keyPair(c, index) : nullptr;
  return pair != nullptr ? &pair->value : nullptr;
}

// Creates the pair when it is first asked for. An index other than 0 or 1 passes ensureKeyPair but
// ends as QV_PKI_NO_KEY_PAIR, so the caller's current key is not available through this callback.
int32_t defaultGetPublicKey(QVBinary* publicKey, QVBinary* parameters, int32_t index, void* user) {
  auto* c = static_cast<QVCMPContext*>(user);
  if (publicKey == nullptr || parameters == nullptr) return QV_PKI_ARGUMENT;
  if (int32_t rc = ensureKeyPair(c, index)) return rc;
  const QVPairList* pair = (index == 0 || index == 1) ? keyPair(c, index) : nullptr;
  if (pair == nullptr) return QV_PKI_NO_KEY_PAIR;
  QVBinary_Clear(parameters);
  return QVBinary_Copy(publicKey, &pair->key) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
}

// Works in two passes when the caller does not know the size: with signature->data null it reports
// the needed length and QV_PKI_SIGNATURE_BUFFER, and the caller allocates and calls again. For a
// 2048-bit key that length is 256 bytes. The two unnamed arguments are ignored; the scheme is
// fixed to PKCS#1 v1.5 with SHA-256.
int32_t defaultSign(QVBinary* signature, const QVBinary* data, int32_t index, int32_t, int32_t, void* user) {
  auto* c = static_cast<QVCMPContext*>(user);
  if (signature == nullptr || data == nullptr) return QV_PKI_ARGUMENT;
  if (int32_t rc = ensureKeyPair(c, index)) return rc;
  const QVBinary* der = privateKeyFor(c, index);
  if (der == nullptr) return QV_PKI_NO_KEY_PAIR;
  QVKey key{};
  int32_t rc = QVKey_FromDer(der->data, der->length, &key, QV_KEY_RSA_PRIVATE);
  if (rc != 0) return rc;
  QVSignParams params{};
  params.scheme = QV_SIGN_RSA_PKCS1_V15;
  params.key = &key;
  params.pkcs1Hash = QV_HASH_SHA256;
  int32_t length = signature->data != nullptr ? signature->length : 0;
  // Gives the signer a non-null output pointer during the size query, where the length passed is
  // 0.
  uint8_t none[1];
  rc = QVSign_Sign(signature->data != nullptr ? signature->data : none, &length, data->data, data->length, &params);
  QVKey_Free(&key);
  if (rc == QVRSA_OUTPUT_TOO_SMALL) {
    signature->length = length;
    return QV_PKI_SIGNATURE_BUFFER;
  }
  if (rc == 0) signature->length = length;
  return rc;
}

// Unlike signing, this never creates a pair: a fresh key could not open data encrypted for another
// one. plain->length is the buffer's capacity on entry and the plaintext's size on success; on
// failure it is left alone.
int32_t defaultDecrypt(QVBinary* plain, const QVBinary* encrypted, int32_t index, void* user) {
  auto* c = static_cast<QVCMPContext*>(user);
  if (plain == nullptr || encrypted == nullptr || plain->data == nullptr) return QV_PKI_ARGUMENT;
  const QVBinary* der = (index == 0 || index == 1) ? privateKeyFor(c, index) : nullptr;
  if (der == nullptr) return QV_PKI_OPERATION;
  QVRsaPrivateKey key{};
  if (QVRsa_DecodePrivateKey(&key, der->data, der->length) != 0) {
    QVRsa_FreePrivateKey(&key);
    return QV_PKI_OPERATION;
  }
  QVRsaParams params{};
  params.encryptionScheme = 2000;
  params.privateKey = &key;
  int32_t length = plain->length;
  const int32_t rc = QVRsa_Decrypt(plain->data, &length, encrypted->data, encrypted->length, &params);
  QVRsa_FreePrivateKey(&key);
  if (rc == 0) plain->length = length;
  return rc;
}

// Wraps the stored RSAPrivateKey DER in a PKCS#8 PrivateKeyInfo of version 0. The struct starts
// zeroed and rc guards each step, so the cleanup at the end can run whichever step failed.
int32_t defaultExportPrivateKey(QVBinary* pkcs8, int32_t index, void* user) {
  auto* c = static_cast<QVCMPContext*>(user);
  if (pkcs8 == nullptr) return QV_PKI_ARGUMENT;
  const QVBinary* der = (index == 0 || index == 1) ? privateKeyFor(c, index) : nullptr;
  if (der == nullptr) return QV_PKI_NO_KEY_PAIR;
  PrivateKeyInfo_t info{};
  int32_t rc = asn_long2INTEGER(&info.version, 0) == 0 ? 0 : QV_PKI_MEMORY;
  if (rc == 0 && QVAsn_SetAlgorithmId(&info.privateKeyAlgorithm, QV_ASN_PARAMETERS_NULL, QV_OID_RSA_ENCRYPTION) != 0)
    rc = QV_PKI_CODER;
  if (rc == 0 && QVAsn_SetOctetString(&info.privateKey, der) != 0) rc = QV_PKI_MEMORY;
  if (rc == 0 && QVAsn_EncodeDer(&info, &asn_DEF_PrivateKeyInfo, pkcs8) != 0) rc = QV_PKI_CODER;
  // The octet string holds a second copy of the private key, which must be wiped while its buffer
  // can still be reached; the next line frees it.
  if (info.privateKey.buf != nullptr) plat::secureZero(info.privateKey.buf, size_t(info.privateKey.size));
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_PrivateKeyInfo, &info);
  return rc;
}

// The caller's table is taken when it names any key function; it must
// then carry every function the operation calls before anything is sent.
int32_t takeCallbacks(QVCMPContext* c, const QVCMPOptions* options) {
  const QVCMPCallbacks* t = options->callbacks;
  if (t != nullptr && (t->getPublicKey != nullptr || t->sign != nullptr || t->exportPrivateKey != nullptr)) {
    // Revocation asks for no new key, so there a table with only sign is enough. A table that sets
    // none of the three tested functions, for example only a decrypt function, is ignored and the
    // built-in set is used.
    if (t->sign == nullptr || (c->operation != QV_CMP_OP_REVOKE && t->getPublicKey == nullptr))
      return QV_PKI_ARGUMENT;
    c->callbacks = *t;
    c->callerCallbacks = 1;
    return QV_PKI_OK;
  }
  // The context itself is the user value, which each built-in callback casts back to QVCMPContext.
  c->callbacks = {defaultGetPublicKey, defaultSign, defaultDecrypt, defaultExportPrivateKey, c};
  return QV_PKI_OK;
}

// Revocation starts directly with its own request, while issue and update first send a general
// message. Timeouts of zero or below become the default. The two flags count as set only when the
// value is exactly 1, and a null noConfirm means that the confirmation is sent.
int32_t initContext(QVCMPContext* c, int32_t operation, const QVCMPOptions* options) {
  c->operation = operation;
  c->state = operation == QV_CMP_OP_REVOKE ? QV_CMP_STATE_RR : QV_CMP_STATE_GENM;
  c->caKind = options->caKind;
  c->connection = options->connection;
  // The connection was copied from the options, so a descriptor or frame type left in them must
  // not be taken for this call's own.
  c->connection.socket = -1;
  c->connection.lastType = 0;
  if (c->connection.connectTimeout <= 0) c->connection.connectTimeout = QV_CMP_DEFAULT_TIMEOUT;
  if (c->connection.ioTimeout <= 0) c->connection.ioTimeout = QV_CMP_DEFAULT_TIMEOUT;
  c->noConfirm = options->noConfirm != nullptr && *options->noConfirm == 1;
  c->acceptUnprotected = options->acceptUnprotected == 1;
  return takeCallbacks(c, options);
}

int32_t setBlank(char*& text) {
  wipeText(text);
  text = copyText(" ");
  return text != nullptr ? QV_PKI_OK : QV_PKI_MEMORY;
}

int32_t freshNonce(QVCMPContext* c) {
  uint8_t nonce[kNonceLength];
  if (QVRandom_Generate(nonce, sizeof nonce) != 0) return QV_PKI_MEMORY;
  return QVBinary_Set(&c->senderNonce, nonce, sizeof nonce) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
}

// QVCMPRequest_Generate: the request of the current state, DER-encoded.
int32_t generateRequest(QVCMPContext* c, QVBinary* der) {
  int32_t rc = QV_PKI_OK;
  switch (c->state) {
    case QV_CMP_STATE_GENM: {
      if ((rc = setBlank(c->senderText)) != 0 || (rc = setBlank(c->recipientText)) != 0) return rc;
      // Only an issue call sets the reference number; an update skips this block. A length of 100
      // is accepted and 101 is refused.
      if (c->referenceNumber != nullptr) {
        if (std::strlen(c->referenceNumber) > kReferenceMax) {
          QVError_Set(QV_PKI_PORT_OR_REFERENCE, "too long referenceNumber", 0);
          return QV_PKI_PORT_OR_REFERENCE;
        }
        if (QVBinary_SetString(&c->senderKID, c->referenceNumber) != 0) return QV_PKI_MEMORY;
      }
      // With a configured prefix of "AB" the free text is "AB_NEW" for an issue and "AB_UPDATE"
      // for an update.
      const std::string kind = plat::settings().cmpRequestPrefix + (c->operation == QV_CMP_OP_NEW ? "_NEW" : "_UPDATE");
      QVBinary text{};
      QVBinary_SetString(&text, kind.c_str());
      rc = QVBinaryList_Add(&c->freeText, &text) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
      QVBinary_Clear(&text);
      break;
    }
    case QV_CMP_STATE_IR:
      rc = freshNonce(c);
      break;
    case QV_CMP_STATE_RR:
      if ((rc = setBlank(c->senderText)) != 0 || (rc = setBlank(c->recipientText)) != 0) return rc;
      rc = freshNonce(c);
      break;
    case QV_CMP_STATE_KUR:
    case QV_CMP_STATE_CONF:
      break;
    default:
      plat::debugPrintf("%s - WHAT MESSAGE(%d)\n", "QVCMPRequest_Generate", c->state);
      return QV_PKI_PROTECTION_OR_STATE;
  }
  if (rc != 0) return rc;
  cmp::Asn<PKIMessage_t> message(&asn_DEF_PKIMessage);
  if ((message.value = static_cast<PKIMessage_t*>(calloc(1, sizeof(PKIMessage_t)))) == nullptr) return QV_PKI_MEMORY;
  int32_t protection = QV_CMP_PROTECT_NONE;
  if ((rc = QVCMPASN_EncodePKIHeader(&message.value->header, c)) != 0) return rc;
  if ((rc = QVCMPASN_EncodePKIBody(c, message.value, &protection)) != 0) return rc;
  // Protection covers header and body, so both must be complete by now, and neither may change
  // between this call and the final encoding. The body encoder has chosen which kind applies.
  if ((rc = QVCMPASN_Protect(message.value, protection, c)) != 0) return rc;
  return QVAsn_EncodeDer(message.value, &asn_DEF_PKIMessage, der) == 0 ? QV_PKI_OK : QV_PKI_MESSAGE_ENCODE;
}

// QVCMP_ParseInfoPairs: "key=value$key=value$..." in every free text.
int32_t parseInfoPairs(QVCMPContext* c) {
  for (const QVBinaryList* n = &c->freeText; n != nullptr; n = n->next) {
    if (n->value.length <= 0) continue;
    const std::string text(reinterpret_cast<const char*>(n->value.data), size_t(n->value.length));
    size_t start = 0;
    for (size_t end; (end = text.find('$', start)) != std::string::npos; start = end + 1) {
      const std::string entry = text.substr(start, end - start);
      const size_t eq = entry.find('=');
      QVBinary key{}, value{};
      if (eq != std::string::npos) {
        QVBinary_SetString(&key, entry.substr(0, eq).c_str());
        QVBinary_SetString(&value, entry.substr(eq + 1).c_str());
      }
      const int added = QVPairList_Add(&c->infoPairs, &key, &value);
      QVBinary_Clear(&key);
      QVBinary_Clear(&value);
      if (added != 0) return QV_PKI_MEMORY;
    }
  }
  return QV_PKI_OK;
}

// QVCMP_ProcessResponse.
int32_t processResponse(QVCMPContext* c, const QVBinary* der) {
  if (der->length <= 0) return QV_PKI_ARGUMENT;
  cmp::Asn<PKIMessage_t> m(&asn_DEF_PKIMessage);
  int32_t rc = QVCMPASN_DecodePKIMessage(der, &m.value, c);
  if (rc != 0) return rc;
  if (QVCMPASN_CheckErrorMsg(m.value, c)) {
    // The authority's error ends the exchange as its rejection (605 with
    // its status and texts), whatever the state expected.
    c->state = QV_CMP_STATE_ERROR;
    return QV_PKI_OK;
  }
  if ((rc = QVCMPASN_DecodePKIHeader(&m.value->header, c)) != 0) return rc;
  // Kept because the switch overwrites c->state, and the checks after it depend on which answer
  // came in.
  const int32_t answered = c->state;
  switch (c->state) {
    case QV_CMP_STATE_GENP:
      if ((rc = parseInfoPairs(c)) != 0 || (rc = QVCMPASN_ProcessGenRep(m.value, c)) != 0) return rc;
      if (c->operation == QV_CMP_OP_NEW) c->state = QV_CMP_STATE_IR;
      else if (c->operation == QV_CMP_OP_UPDATE) c->state = QV_CMP_STATE_KUR;
      else if (c->operation == QV_CMP_OP_REVOKE) c->state = QV_CMP_STATE_RR;
      else return QV_PKI_GENERAL_RESPONSE_OPERATION;
      break;
    case QV_CMP_STATE_IP:
    case QV_CMP_STATE_KUP:
      rc = c->state == QV_CMP_STATE_IP ? QVCMPASN_ProcessInitRep(m.value, c) : QVCMPASN_ProcessKeyUpdateRep(m.value, c);
      if (rc != 0) return rc;
      c->state = QV_CMP_STATE_CONF;
      break;
    case QV_CMP_STATE_RP:
      if ((rc = QVCMPASN_ProcessRevRep(m.value, c)) != 0) return rc;
      c->state = QV_CMP_STATE_DONE;
      break;
    default:
      return QV_PKI_UNEXPECTED_RESPONSE;
  }
  if (answered == QV_CMP_STATE_GENP || answered == QV_CMP_STATE_IP || answered == QV_CMP_STATE_KUP) {
    // When no confirmation is wanted, the exchange ends as soon as the certificate response has
    // been processed.
    if (c->state == QV_CMP_STATE_CONF && c->noConfirm) c->state = QV_CMP_STATE_DONE;
    // A frame of type 6 fails the call even though its message was processed and the state has
    // moved on. Revocation answers are not subject to this test.
    if (c->connection.lastType == 6) return QV_PKI_ERROR_FRAME;
  }
  return QV_PKI_OK;
}

// QVCMP_RunExchange.
int32_t runExchange(QVCMPContext* c) {
  int32_t rc = QV_PKI_OK;
  for (;;) {
    {
      // This block ends the request's lifetime before the wait for the answer, so the encoded
      // message is not held during network delays.
      cmp::SecretBinary request;
      if ((rc = generateRequest(c, &request.b)) != 0) break;
      if ((rc = QVSocket_SendMessage(&c->connection, request.b.data, request.b.length, 0)) != 0) break;
    }
    cmp::SecretBinary response;
    if ((rc = QVSocket_RecvMessage(&c->connection, &response.b)) != 0) break;
    if (c->connection.lastType == 3) {
      // The authority's end of the exchange is an answer only to the
      // confirmation; anywhere else the request went unanswered.
      rc = c->state == QV_CMP_STATE_CONF ? QV_PKI_OK : QV_PKI_UNEXPECTED_RESPONSE;
      if (rc == 0) c->state = QV_CMP_STATE_DONE;
      break;
    }
    if ((rc = processResponse(c, &response.b)) != 0) break;
    if (c->state == QV_CMP_STATE_DONE || c->state == QV_CMP_STATE_ERROR) break;
  }
  if (c->state == QV_CMP_STATE_ERROR || rc == QV_PKI_REJECTED) rc = QV_PKI_REJECTED;
  return rc;
}

// The texts are copied because the context that holds them is wiped when the entry returns.
void fillRejection(QVCMPResult* result, const QVCMPContext* c) {
  result->status = c->status;
  QVBinaryList_Copy(&result->statusText, &c->statusText);
}

// Keys are exported only when the built-in callbacks made them; a caller with its own table
// already holds its keys. On an error, what was filled so far stays in the result, to be released
// with QVCMP_FreeResult.
int32_t fillCertificates(QVCMPResult* result, QVCMPContext* c) {
  if (QVBinaryList_Copy(&result->certificates, &c->certificates) != 0 ||
      QVBinaryList_Copy(&result->caCertificates, &c->caCertificates) != 0)
    return QV_PKI_MEMORY;
  if (c->callerCallbacks) return QV_PKI_OK;
  // The pointer is overwritten without releasing an old list, so the result has to arrive empty.
  result->privateKeys = QVBinaryList_New();
  if (result->privateKeys == nullptr) return QV_PKI_MEMORY;
  int32_t rc = QV_PKI_OK;
  // A failed export adds no entry but does not stop the loop, so the second key is still delivered
  // when the first one fails.
  for (int32_t index = 0; index < (c->twoKeys ? 2 : 1); ++index) {
    cmp::SecretBinary der;
    const int32_t exported = c->callbacks.exportPrivateKey(&der.b, index, c->callbacks.user);
    if (exported == 0 && QVBinaryList_Add(result->privateKeys, &der.b) != 0) return QV_PKI_MEMORY;
    // The first failure is the one reported.
    if (exported != 0 && rc == 0) rc = exported;
  }
  return rc;
}

// A null source counts as success and leaves the destination as it was, so an omitted certificate
// or key list is not an error at this point.
int32_t copyList(QVBinaryList* to, const QVBinaryList* from) {
  return from == nullptr || QVBinaryList_Copy(to, from) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
}

// The status and its texts are filled only for a rejection; other failures leave the result
// untouched until fillCertificates. The socket is closed by the context's destructor, not here.
int32_t run(QVCMPResult* result, QVCMPContext* c) {
  int32_t rc = QVSocket_Connect(&c->connection);
  if (rc != 0) return rc;
  rc = runExchange(c);
  if (rc == QV_PKI_REJECTED) {
    fillRejection(result, c);
    return rc;
  }
  if (rc != 0) return rc;
  if (c->operation != QV_CMP_OP_REVOKE) return fillCertificates(result, c);
  return QV_PKI_OK;
}

}  // namespace

extern "C" {

// Releases what the nodes hold, not the node structs themselves. next is read before the memset
// erases it, and each later node is unlinked before the recursive call, so the recursion goes only
// one level deep however long the chain is.
int32_t QVCMP_FreeResult(QVCMPResult* result) {
  if (result == nullptr) return QV_PKI_OK;
  QVCMPResult* next = result->next;
  QVBinaryList_Clear(&result->certificates);
  QVBinaryList_Clear(&result->caCertificates);
  if (result->privateKeys != nullptr) QVBinaryList_Free(result->privateKeys);
  QVBinaryList_Clear(&result->statusText);
  std::memset(result, 0, sizeof *result);
  while (next != nullptr) {
    QVCMPResult* after = next->next;
    next->next = nullptr;
    QVCMP_FreeResult(next);
    next = after;
  }
  return QV_PKI_OK;
}

int32_t QVCMP_NewCertificate(QVCMPResult* result, const char* referenceNumber, const char* secret,
                             QVCMPOptions* options) {
  if (result == nullptr || options == nullptr || referenceNumber == nullptr || secret == nullptr)
    return QV_PKI_ARGUMENT;
  Context context;
  QVCMPContext* c = &context.c;
  if (int32_t rc = initContext(c, QV_CMP_OP_NEW, options)) return rc;
  if (std::strlen(referenceNumber) > kReferenceMax) {
    QVError_Set(QV_PKI_PORT_OR_REFERENCE, "too long referenceNumber", 0);
    return QV_PKI_PORT_OR_REFERENCE;
  }
  // Private copies let the context wipe the texts at the end without touching the caller's
  // strings.
  c->referenceNumber = copyText(referenceNumber);
  c->secret = copyText(secret);
  if (c->referenceNumber == nullptr || c->secret == nullptr) return QV_PKI_MEMORY;
  return run(result, c);
}

// The first entry of privateKeys becomes the current key, the one the built-in sign callback uses
// for QV_CMP_CURRENT_KEY. Both lists are copied, so the caller's own stay unchanged.
int32_t QVCMP_UpdateCertificate(QVCMPResult* result, QVBinaryList* certificates, QVBinaryList* privateKeys,
                                QVCMPOptions* options) {
  if (result == nullptr || options == nullptr) return QV_PKI_ARGUMENT;
  Context context;
  QVCMPContext* c = &context.c;
  if (int32_t rc = initContext(c, QV_CMP_OP_UPDATE, options)) return rc;
  if (copyList(&c->updateCertificates, certificates) != 0 || copyList(&c->updateKeys, privateKeys) != 0)
    return QV_PKI_MEMORY;
  return run(result, c);
}

int32_t QVCMP_RevokeCertificate(QVCMPResult* result, QVBinaryList* certificates, QVBinaryList* privateKeys,
                                QVCMPOptions* options, uint32_t reason) {
  // reason is unsigned, so a negative value converted by the caller becomes large and is refused
  // too; the accepted range is 0 to 8.
  if (result == nullptr || options == nullptr || reason > 8) return QV_PKI_ARGUMENT;
  Context context;
  QVCMPContext* c = &context.c;
  if (int32_t rc = initContext(c, QV_CMP_OP_REVOKE, options)) return rc;
  c->reason = int32_t(reason);
  if (copyList(&c->updateCertificates, certificates) != 0 || copyList(&c->updateKeys, privateKeys) != 0)
    return QV_PKI_MEMORY;
  return run(result, c);
}

}  // extern "C"
