/*
 * Turns the client's context into outgoing CMP headers and bodies, and takes received messages
 * apart into the same context. On the way out c->state picks the body, and QVCMPASN_EncodePKIBody
 * then moves the state on to the reply it awaits. On the way in QVCMPASN_DecodePKIMessage decodes
 * and checks the protection, after which the Process functions fetch the expected body through
 * QVCMPASN_GetPKIBody and store certificates, statuses and texts. The exchanges build on each
 * other through the context: the general reply supplies the vidCert and twoKeys that the
 * certificate requests read.
 */
#include "messages.h"

#include <openssl/bn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "CertId.h"
#include "CertRepMessage.h"
#include "CertReqMessages.h"
#include "CertReqMsg.h"
#include "CertResponse.h"
#include "CertifiedKeyPair.h"
#include "ErrorMsgContent.h"
#include "GenMsgContent.h"
#include "GenRepContent.h"
#include "InfoTypeAndValue.h"
#include "POPOSigningKey.h"
#include "POPOSigningKeyInput.h"
#include "PKIFreeText.h"
#include "ProofOfPossession.h"
#include "RevDetails.h"
#include "RevRepContent.h"
#include "RevReqContent.h"
#include "base/charset.h"
#include "crypto/random.h"
#include "platform/debug_sink.h"
#include "platform/settings.h"
#include "service/cmp/owned.h"
#include "service/cmp/protection.h"
#include "service/vid/vid.h"

namespace {

// The memory must be zeroed: asn1c takes a null pointer for an absent optional field, and its free
// functions walk a half-built structure without trouble only when untouched members are null. It
// comes from calloc because asn1c releases it with free. Null when memory runs out.
template <typename T>
T* newOf() {
  return static_cast<T*>(calloc(1, sizeof(T)));
}

// A copy of an asn1c value into a place of its type (the place is empty).
int32_t copyInto(void* place, const void* source, asn_TYPE_descriptor_t* type, size_t size) {
  void* copy = nullptr;
  if (QVAsn_Clone(&copy, source, type) != 0 || copy == nullptr) return QV_PKI_CODER;
  // The clone's outer structure is moved bytewise, so its inner buffers now belong to place. Only
  // the shell is freed after that; an ASN_STRUCT_FREE here would release buffers that place still
  // points to.
  std::memcpy(place, copy, size);
  free(copy);
  return QV_PKI_OK;
}

// Anything name held before is overwritten without being released, so callers pass a fresh, zeroed
// GeneralName.
int32_t setDirectoryName(GeneralName_t* name, const Name_t* source) {
  std::memset(name, 0, sizeof *name);
  name->present = GeneralName_PR_directoryName;
  return copyInto(&name->choice.directoryName, source, &asn_DEF_Name, sizeof(Name_t));
}

// The serial number as decimal text, or hexadecimal for caKind 2.
int32_t serialText(const INTEGER_t& serial, int32_t caKind, QVBinary* out) {
  // The content bytes are read as an unsigned big-endian number. Serial bytes 01 00 give "256" as
  // decimal text and "0100" for caKind 2.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(BN_bin2bn(serial.buf, serial.size, nullptr), BN_free);
  if (!n) return QV_PKI_MEMORY;
  char* text = caKind == 2 ? BN_bn2hex(n.get()) : BN_bn2dec(n.get());
  if (text == nullptr) return QV_PKI_MEMORY;
  const int32_t rc = QVBinary_SetString(out, text) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
  OPENSSL_free(text);
  return rc;
}

// A received INTEGER that fits 32 bits.
bool readInteger(const INTEGER_t& value, int32_t* out) {
  // Values outside the range are refused instead of being cut: 2147483648 returns false and leaves
  // *out as it was.
  long v = 0;
  if (!qvpki::integerValue(value, &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

// An empty value leaves the pointer null, which makes asn1c omit the optional field altogether
// rather than encode an empty OCTET STRING.
int32_t setOctets(OCTET_STRING_t** place, const QVBinary& value) {
  if (value.length <= 0) return QV_PKI_OK;
  *place = newOf<OCTET_STRING_t>();
  if (*place == nullptr || QVAsn_SetOctetString(*place, &value) != 0) return QV_PKI_MEMORY;
  return QV_PKI_OK;
}

// Decodes the first certificate of the list into cell.
int32_t firstCertificate(const QVBinaryList& list, cmp::CertificateCell& cell) {
  // The list's head node holds a value itself, so a head of length 0 means an empty list.
  if (list.value.length <= 0) return QV_PKI_CODER;
  return QVX509_DecodeCertificate(&cell.cell, &list.value) == 0 ? QV_PKI_OK : QV_PKI_CODER;
}

// A new certificate has no subject yet, so the sender is senderText as an rfc822Name, or a single
// space without one. Update and revocation take the subject of the first certificate in
// updateCertificates instead.
int32_t encodeSender(PKIHeader_t* header, QVCMPContext* c) {
  if (c->operation == QV_CMP_OP_NEW)
    return QVAsn_SetRfc822Name(c->senderText ? c->senderText : " ", &header->sender) == 0 ? QV_PKI_OK : QV_PKI_CODER;
  if (c->operation != QV_CMP_OP_UPDATE && c->operation != QV_CMP_OP_REVOKE) return QV_PKI_ARGUMENT;
  cmp::CertificateCell cert;
  if (firstCertificate(c->updateCertificates, cert) != 0) return QV_PKI_UPDATE_CERTIFICATE;
  if (setDirectoryName(&header->sender, &cert.cell->tbsCertificate.subject) != 0) return QV_PKI_UPDATE_CERTIFICATE;
  if (c->operation == QV_CMP_OP_UPDATE) {
    // An update replaces c->senderKID with the old certificate's serial number as text.
    // QVCMPASN_EncodePKIHeader copies senderKID into the header afterwards, so this has to run
    // first. A revocation leaves senderKID as the context has it.
    QVBinary_Clear(&c->senderKID);
    return serialText(cert.cell->tbsCertificate.serialNumber, c->caKind, &c->senderKID);
  }
  return QV_PKI_OK;
}

int32_t addText(PKIFreeText_t* list, const QVBinary& text) {
  auto* s = newOf<UTF8String_t>();
  if (s == nullptr) return QV_PKI_MEMORY;
  // Until QVAsn_SetAdd succeeds the string belongs to this function and is freed here; afterwards
  // the list owns it.
  if (QVAsn_SetOctetStringBytes(text.data, s, text.length) != 0 || QVAsn_SetAdd(&list->list, s) != 0) {
    ASN_STRUCT_FREE(asn_DEF_UTF8String, s);
    return QV_PKI_MEMORY;
  }
  return QV_PKI_OK;
}

// SubjectPublicKeyInfo {rsaEncryption with the callback's parameters (NULL
// when it gave none), the public key DER as BIT STRING}.
int32_t encodePublicKey(SubjectPublicKeyInfo_t* info, QVCMPContext* c, int32_t index) {
  // index chooses the key pair: 0 for the first request, 1 for the second. A nonzero result of the
  // callback is handed back unchanged, while success with an empty key becomes QV_PKI_NO_KEY_PAIR.
  cmp::SecretBinary key, parameters;
  const int32_t rc = c->callbacks.getPublicKey(&key.b, &parameters.b, index, c->callbacks.user);
  if (rc != 0) return rc;
  if (key.b.length <= 0) return QV_PKI_NO_KEY_PAIR;
  QVBinary* params = parameters.b.length > 0 ? &parameters.b : QV_ASN_PARAMETERS_NULL;
  if (QVAsn_SetAlgorithmId(&info->algorithm, params, QV_OID_RSA_ENCRYPTION) != 0) return QV_PKI_CODER;
  return QVAsn_SetBitString(&info->subjectPublicKey, &key.b) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
}

int32_t addAttribute(CertReqMsg_t* msg, QVOidId id, const QVBinary& der) {
  // regInfo is optional and is created with the first attribute; later attributes join the same
  // list. If a later step fails, it stays attached to msg and is released with it.
  if (msg->regInfo == nullptr && (msg->regInfo = newOf<CertReqMsg::CertReqMsg__regInfo>()) == nullptr)
    return QV_PKI_CODER;
  auto* a = newOf<AttributeTypeAndValue_t>();
  if (a == nullptr) return QV_PKI_CODER;
  // The attribute's value is an ANY, which has the same leading buffer and size members as an
  // OCTET STRING. The bytes are therefore stored as they are and must already be complete DER.
  if (QVAsn_SetOidById(id, &a->type) != 0 || QVAsn_SetOctetStringBytes(der.data, reinterpret_cast<OCTET_STRING_t*>(&a->value), der.length) != 0 ||
      QVAsn_SetAdd(&msg->regInfo->list, a) != 0) {
    ASN_STRUCT_FREE(asn_DEF_AttributeTypeAndValue, a);
    return QV_PKI_CODER;
  }
  return QV_PKI_OK;
}

// Names the certificate being replaced by its issuer and serial number, encoded as a CertId and
// attached as a registration attribute.
int32_t addOldCertId(CertReqMsg_t* msg, QVCMPContext* c) {
  cmp::CertificateCell cert;
  if (firstCertificate(c->updateCertificates, cert) != 0) return QV_PKI_CODER;
  CertId_t id{};
  cmp::SecretBinary der;
  int32_t rc = setDirectoryName(&id.issuer, &cert.cell->tbsCertificate.issuer);
  if (rc == 0) rc = copyInto(&id.serialNumber, &cert.cell->tbsCertificate.serialNumber, &asn_DEF_INTEGER,
                             sizeof(INTEGER_t));
  if (rc == 0 && QVAsn_EncodeDer(&id, &asn_DEF_CertId, &der.b) != 0) rc = QV_PKI_CODER;
  // id lives on the stack, so only its contents are freed. This runs on the failure paths too,
  // which works because id started zeroed.
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_CertId, &id);
  if (rc != 0) return QV_PKI_CODER;
  return addAttribute(msg, QV_OID_REG_CTRL_OLD_CERT_ID, der.b);
}

int32_t encodePop(CertReqMsg_t* msg, QVCMPContext* c, int32_t index) {
  auto* pop = newOf<ProofOfPossession_t>();
  if (pop == nullptr) return QV_PKI_MEMORY;
  // pop is attached before it is filled, so every early return below leaves it to the owner of msg
  // to release.
  msg->pop = pop;
  pop->present = ProofOfPossession_PR_signature;
  POPOSigningKey_t& key = pop->choice.signature;
  key.poposkInput = newOf<POPOSigningKeyInput_t>();
  if (key.poposkInput == nullptr) return QV_PKI_MEMORY;
  key.poposkInput->authInfo.present = POPOSigningKeyInput__authInfo_PR_sender;
  if (QVAsn_SetRfc822Name(c->senderText ? c->senderText : " ", &key.poposkInput->authInfo.choice.sender) != 0)
    return QV_PKI_CODER;
  // The same index as in the certificate template must be used here, so that the signed input
  // carries the public key being requested.
  int32_t rc = encodePublicKey(&key.poposkInput->publicKey, c, index);
  if (rc != 0) return rc;
  if (QVAsn_SetAlgorithmId(&key.algorithmIdentifier, nullptr, QV_OID_SHA256_WITH_RSA) != 0) return QV_PKI_CODER;
  cmp::SecretBinary input, signature;
  // The signature covers the DER of poposkInput, so sender and public key must both be in place
  // before this line. A later change to poposkInput would no longer match the signature.
  if (QVAsn_EncodeDer(key.poposkInput, &asn_DEF_POPOSigningKeyInput, &input.b) != 0) return QV_PKI_CODER;
  rc = cmp::signTwice(&c->callbacks, &input.b, index, &signature.b, QV_PKI_SECOND_SIGN);
  if (rc != 0) return rc;
  return QVAsn_SetBitString(&key.signature, &signature.b) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
}

int32_t addVidInfo(CertReqMsg_t* msg, QVCMPContext* c) {
  // The random number is generated only when the context has none, and it stays in c->randomNum
  // after the request is built. The local copy is wiped on both the failure and the success path.
  if (c->randomNum.length <= 0) {
    uint8_t r[20];
    if (QVRandom_Generate(r, sizeof r) != 0 || QVBinary_Set(&c->randomNum, r, sizeof r) != 0) {
      plat::secureZero(r, sizeof r);
      return QV_PKI_MEMORY;
    }
    plat::secureZero(r, sizeof r);
  }
  QVBinary idn{};
  QVBinary_SetString(&idn, plat::settings().cmpIdentityNumber.c_str());
  cmp::SecretBinary der;
  // Uses c->vidCert, which QVCMPASN_ProcessGenRep fills from the general reply, so that exchange
  // comes before the first certificate request.
  int32_t rc = QVVID_EncodeEncryptedVid(&der.b, &c->vidCert, &idn, &c->randomNum);
  QVBinary_SecureClear(&idn);
  if (rc != 0) return rc;
  return addAttribute(msg, QV_OID_KISA_ENCRYPTED_VID, der.b);
}

// Builds one request whose certReqId equals the key index. The local holder owns msg until the
// list has taken it, so an error at any step drops the whole request and leaves the list
// unchanged.
int32_t encodeCertReqMsg(CertReqMessages_t* list, QVCMPContext* c, int32_t index) {
  cmp::Asn<CertReqMsg_t> msg(&asn_DEF_CertReqMsg);
  if ((msg.value = newOf<CertReqMsg_t>()) == nullptr) return QV_PKI_MEMORY;
  if (asn_long2INTEGER(&msg.value->certReq.certReqId, index) != 0) return QV_PKI_MEMORY;
  CertTemplate_t& t = msg.value->certReq.certTemplate;
  if ((t.publicKey = newOf<SubjectPublicKeyInfo_t>()) == nullptr) return QV_PKI_MEMORY;
  int32_t rc = encodePublicKey(t.publicKey, c, index);
  if (rc == 0 && c->operation == QV_CMP_OP_UPDATE) rc = addOldCertId(msg.value, c);
  if (rc == 0) rc = encodePop(msg.value, c, index);
  // The encrypted VID goes into the first request only; with two keys the second request has none.
  if (rc == 0 && index == 0) rc = addVidInfo(msg.value, c);
  if (rc != 0) return rc;
  if (QVAsn_SetAdd(&list->list, msg.value) != 0) return QV_PKI_CODER;
  // The list owns the request now. Without the release the holder would free it as well, and the
  // list would keep a dangling pointer.
  msg.release();
  return QV_PKI_OK;
}

// Adds one RevDetails per certificate, identified by serial number and issuer. The walk ends at
// the first node with an empty value, so nodes after it are not included.
int32_t encodeRevReqContent(RevReqContent_t* content, QVCMPContext* c) {
  const uint32_t mask = QVCMPASN_ReasonMask(c->reason);
  for (const QVBinaryList* node = &c->updateCertificates; node != nullptr && node->value.length > 0;
       node = node->next) {
    cmp::CertificateCell cert;
    if (QVX509_DecodeCertificate(&cert.cell, &node->value) != 0) return QV_PKI_CODER;
    cmp::Asn<RevDetails_t> details(&asn_DEF_RevDetails);
    if ((details.value = newOf<RevDetails_t>()) == nullptr) return QV_PKI_MEMORY;
    CertTemplate_t& t = details.value->certDetails;
    if ((t.serialNumber = newOf<INTEGER_t>()) == nullptr || (t.issuer = newOf<Name_t>()) == nullptr) return QV_PKI_MEMORY;
    if (copyInto(t.serialNumber, &cert.cell->tbsCertificate.serialNumber, &asn_DEF_INTEGER, sizeof(INTEGER_t)) != 0 ||
        copyInto(t.issuer, &cert.cell->tbsCertificate.issuer, &asn_DEF_Name, sizeof(Name_t)) != 0)
      return QV_PKI_CODER;
    // A mask of 0 leaves revocationReason null, and the request then states no reason.
    if (mask != 0) {
      if ((details.value->revocationReason = newOf<ReasonFlags_t>()) == nullptr ||
          QVAsn_SetBitStringFromInteger(details.value->revocationReason, mask) != 0)
        return QV_PKI_MEMORY;
    }
    if (QVAsn_SetAdd(&content->list, details.value) != 0) return QV_PKI_CODER;
    details.release();
  }
  return QV_PKI_OK;
}

// A text containing a zero byte skips the conversion, because c_str() would end it there; it is
// stored with its received length instead. The text is added to the end of what the list holds, so
// callers clear the list when they want only new texts.
int32_t textToContext(const OCTET_STRING_t* s, QVBinaryList* list) {
  // Texts arrive as UTF-8; the caller sees them as EUC-KR, or as received
  // when they do not convert.
  const std::string raw(reinterpret_cast<const char*>(s->buf), size_t(s->size));
  char* converted = nullptr;
  QVBinary value{};
  if (raw.find('\0') == std::string::npos &&
      QVCharset_ConvertByName("ko_KR.UTF-8", "ko_KR.euc-kr", raw.c_str(), &converted) == 0 && converted != nullptr)
    QVBinary_SetString(&value, converted);
  else
    QVBinary_Set(&value, s->buf, s->size);
  free(converted);
  const int32_t rc = QVBinaryList_Add(list, &value) == 0 ? QV_PKI_OK : QV_PKI_MEMORY;
  QVBinary_Clear(&value);
  return rc;
}

// Handles both ip and kup, which share the CertRepMessage layout. Results go into the context as
// they are read, so when a later response fails, the CA certificates and certificates added before
// it remain there.
int32_t processCertRep(const PKIMessage_t* message, PKIBody_PR kind, QVCMPContext* c) {
  const void* content = nullptr;
  int32_t rc = QVCMPASN_GetPKIBody(message, kind, &content);
  if (rc != 0) return rc;
  const auto* rep = static_cast<const CertRepMessage_t*>(content);
  if (rep->caPubs != nullptr)
    for (int i = 0; i < rep->caPubs->list.count; ++i) {
      cmp::SecretBinary der;
      if (QVAsn_EncodeDer(rep->caPubs->list.array[i], &asn_DEF_Certificate, &der.b) != 0) return QV_PKI_CODER;
      if (QVBinaryList_Add(&c->caCertificates, &der.b) != 0) return QV_PKI_MEMORY;
    }
  for (int i = 0; i < rep->response.list.count; ++i) {
    const CertResponse_t* r = rep->response.list.array[i];
    // QVCMPASN_DecodeStatusInfo appends, so clearing here leaves statusText with the texts of the
    // last response read, matching c->status.
    QVBinaryList_Clear(&c->statusText);
    rc = QVCMPASN_DecodeStatusInfo(&r->status, c);
    if (rc != 0) return rc;
    // Status 0 is granted and 1 is granted with modifications; both deliver a certificate. Any
    // other value ends the reply, with status, texts and failInfo already stored for the caller.
    if (c->status != 0 && c->status != 1) return QV_PKI_REJECTED;
    if (r->certifiedKeyPair == nullptr) return QV_PKI_PARAMETERS_DECODE;
    const CertOrEncCert_t& cert = r->certifiedKeyPair->certOrEncCert;
    cmp::SecretBinary der;
    if (cert.present == CertOrEncCert_PR_certificate) {
      if (QVAsn_EncodeDer(&cert.choice.certificate, &asn_DEF_Certificate, &der.b) != 0) return QV_PKI_CODER;
    } else if (cert.present == CertOrEncCert_PR_encryptedCert) {
      if (c->caKind != 1 && c->caKind != 2) return QV_PKI_ENCRYPTED_CERT_KIND;
      // The response's position in the reply is passed as the index, following the numbering
      // encodeCertReqMsg gives the requests: 0 for the first, 1 for the second.
      rc = QVCMP_DecryptEncryptedValue(&c->callbacks, &cert.choice.encryptedCert, &der.b, i);
      if (rc != 0) return rc;
      // An encrypted certificate does not end the loop: the responses after
      // it carry certificates of their own.
    } else {
      return QV_PKI_PARAMETERS_DECODE;
    }
    if (QVBinaryList_Add(&c->certificates, &der.b) != 0) return QV_PKI_MEMORY;
    if (r->rspInfo != nullptr) return QV_PKI_PROTECTION_OR_STATE;
  }
  return QV_PKI_OK;
}

}  // namespace

// Turns a reason number into a single bit: reason 4 gives 1 << 4 = 16. Zero, negative numbers and
// anything above 8 give 0, which encodeRevReqContent takes as no reason.
uint32_t QVCMPASN_ReasonMask(int32_t reason) {
  return reason > 0 && reason <= 8 ? (1u << uint32_t(reason)) : 0;
}

int32_t QVCMPASN_EncodePKIHeader(PKIHeader_t* h, QVCMPContext* c) {
  if (h == nullptr || c == nullptr) return QV_PKI_ARGUMENT;
  if (asn_long2INTEGER(&h->pvno, 0) != 0) return QV_PKI_MEMORY;
  const time_t now = time(nullptr);
  // The time is broken down as UTC, so messageTime does not depend on the machine's time zone.
  struct tm utc {};
  gmtime_r(&now, &utc);
  if ((h->messageTime = asn_time2GT(nullptr, &utc, 1)) == nullptr) return QV_PKI_MEMORY;
  int32_t rc = encodeSender(h, c);
  if (rc != 0) return rc;
  if (QVAsn_SetRfc822Name(c->recipientText ? c->recipientText : " ", &h->recipient) != 0) return QV_PKI_CODER;
  if ((rc = setOctets(&h->senderKID, c->senderKID)) != 0) return rc;
  if ((rc = setOctets(&h->recipKID, c->recipKID)) != 0) return rc;
  if ((rc = setOctets(&h->senderNonce, c->senderNonce)) != 0) return rc;
  // The list is created only when the first node has text, so an empty PKIFreeText is not sent.
  // Empty nodes further on are skipped.
  if (c->freeText.value.length > 0) {
    if ((h->freeText = newOf<PKIFreeText_t>()) == nullptr) return QV_PKI_MEMORY;
    for (const QVBinaryList* n = &c->freeText; n != nullptr; n = n->next)
      if (n->value.length > 0 && (rc = addText(h->freeText, n->value)) != 0) return rc;
  }
  return QV_PKI_OK;
}

// Writes the body for c->state and reports through protection how the caller must protect the
// message: a MAC for ir, a signature for kur and rr, nothing for genm and conf. States that await
// a reply, such as QV_CMP_STATE_IP, have no body to send and fall to the default.
int32_t QVCMPASN_EncodePKIBody(QVCMPContext* c, PKIMessage_t* m, int32_t* protection) {
  if (c == nullptr || m == nullptr || protection == nullptr) return QV_PKI_ARGUMENT;
  PKIBody_t& body = m->body;
  int32_t rc = QV_PKI_OK;
  switch (c->state) {
    case QV_CMP_STATE_GENM: {
      body.present = PKIBody_PR_genm;
      auto* item = newOf<InfoTypeAndValue_t>();
      if (item == nullptr) return QV_PKI_MEMORY;
      // Only the type is set and infoValue stays null: the item asks the authority for its
      // protocol encryption certificate, and the value comes back in the genp.
      if (QVAsn_SetOidById(QV_OID_PKIX_IT_CA_PROT_ENC_CERT, &item->infoType) != 0 ||
          QVAsn_SetAdd(&body.choice.genm.list, item) != 0) {
        ASN_STRUCT_FREE(asn_DEF_InfoTypeAndValue, item);
        return QV_PKI_CODER;
      }
      *protection = QV_CMP_PROTECT_NONE;
      c->state = QV_CMP_STATE_GENP;
      return QV_PKI_OK;
    }
    case QV_CMP_STATE_IR:
    case QV_CMP_STATE_KUR: {
      const bool initial = c->state == QV_CMP_STATE_IR;
      body.present = initial ? PKIBody_PR_ir : PKIBody_PR_kur;
      CertReqMessages_t* list = initial ? &body.choice.ir : &body.choice.kur;
      rc = encodeCertReqMsg(list, c, 0);
      // twoKeys is set by QVCMPASN_ProcessGenRep. The second request uses key index 1 and goes
      // into the same message.
      if (rc == 0 && c->twoKeys) rc = encodeCertReqMsg(list, c, 1);
      *protection = initial ? QV_CMP_PROTECT_MAC : QV_CMP_PROTECT_SIGNATURE;
      // The state moves on even when rc reports a failure, so a caller must check the result and
      // not infer success from the state.
      c->state = initial ? QV_CMP_STATE_IP : QV_CMP_STATE_KUP;
      return rc;
    }
    case QV_CMP_STATE_RR:
      body.present = PKIBody_PR_rr;
      rc = encodeRevReqContent(&body.choice.rr, c);
      *protection = QV_CMP_PROTECT_SIGNATURE;
      c->state = QV_CMP_STATE_RP;
      return rc;
    // conf is the one body that leaves c->state alone; moving on to the end is up to the caller.
    case QV_CMP_STATE_CONF:
      body.present = PKIBody_PR_conf;
      *protection = QV_CMP_PROTECT_NONE;
      return QV_PKI_OK;
    default:
      return QV_PKI_PROTECTION_OR_STATE;
  }
}

int32_t QVCMPASN_DecodePKIMessage(const QVBinary* der, PKIMessage_t** message, QVCMPContext* c) {
  if (der == nullptr || message == nullptr || c == nullptr || der->length <= 0) return QV_PKI_ARGUMENT;
  cmp::Asn<PKIMessage_t> m(&asn_DEF_PKIMessage);
  if (QVAsn_DecodeBer(der, &asn_DEF_PKIMessage, m.cell()) != 0 || m.value == nullptr) return QV_PKI_CODER;
  // The message is handed out only after its protection has been checked. On failure the holder
  // frees it and *message is not written.
  const int32_t rc = QVCMPASN_VerifyProtection(m.value, c);
  if (rc != 0) return rc;
  *message = m.release();
  return QV_PKI_OK;
}

// *content points into m at the body's union and is valid only as long as m lives; the caller must
// not free it. Since all members of a union share one address, the caller casts it to the type
// belonging to expected.
int32_t QVCMPASN_GetPKIBody(const PKIMessage_t* m, PKIBody_PR expected, const void** content) {
  if (m == nullptr || content == nullptr || m->body.present == PKIBody_PR_NOTHING) return QV_PKI_ARGUMENT;
  switch (m->body.present) {
    case PKIBody_PR_ir: case PKIBody_PR_ip: case PKIBody_PR_kur: case PKIBody_PR_kup: case PKIBody_PR_rr:
    case PKIBody_PR_rp: case PKIBody_PR_genm: case PKIBody_PR_genp: case PKIBody_PR_error:
      break;
    default:
      plat::debugPrintf("[%s]not supported choice\n", "QVCMPASN_GetPKIBody");
      return QV_PKI_BODY_CHOICE;
  }
  // An error message arriving in place of an ip ends here as QV_PKI_OTHER_BODY with its details
  // unread, so QVCMPASN_CheckErrorMsg has to see the message first.
  if (m->body.present != expected) return QV_PKI_OTHER_BODY;
  *content = &m->body.choice;
  return QV_PKI_OK;
}

int32_t QVCMPASN_DecodeStatusInfo(const PKIStatusInfo_t* info, QVCMPContext* c) {
  int32_t status = -1;
  // An unreadable or out-of-range status returns before anything is stored, so c->status keeps its
  // previous value.
  if (!readInteger(info->status, &status) || status < 0 || status > 6) return QV_PKI_STATUS_RANGE;
  c->status = status;
  if (info->statusString != nullptr)
    for (int i = 0; i < info->statusString->list.count; ++i)
      if (int32_t rc = textToContext(info->statusString->list.array[i], &c->statusText)) return rc;
  // failInfo is replaced, not appended to, so an earlier failure's bits do not linger when this
  // status has none. The bytes are stored without the BIT STRING's count of unused bits.
  QVBinary_Clear(&c->failInfo);
  if (info->failInfo != nullptr && info->failInfo->size > 0 &&
      QVBinary_Set(&c->failInfo, info->failInfo->buf, info->failInfo->size) != 0)
    return QV_PKI_MEMORY;
  return QV_PKI_OK;
}

// Returns a yes or no, not a status code: 1 when the message is an error, 0 for every other body.
// c->errorCode changes only when the message carries a code that fits 32 bits.
int32_t QVCMPASN_CheckErrorMsg(const PKIMessage_t* m, QVCMPContext* c) {
  if (m->body.present != PKIBody_PR_error) return 0;
  const ErrorMsgContent_t& e = m->body.choice.error;
  // A status outside the range still leaves the error to report.
  QVCMPASN_DecodeStatusInfo(&e.pKIStatusInfo, c);
  int32_t code = 0;
  if (e.errorCode != nullptr && readInteger(*e.errorCode, &code)) c->errorCode = code;
  if (e.errorDetails != nullptr) plat::debugPrintf("errorDetails contains.\n");
  return 1;
}

// Takes only the free texts from the header; a transactionID or generalInfo is merely noted in the
// debug output.
int32_t QVCMPASN_DecodePKIHeader(const PKIHeader_t* h, QVCMPContext* c) {
  if (h->transactionID != nullptr) plat::debugPrintf("%s - has transactionID\n", "QVCMPASN_DecodePKIHeader");
  if (h->generalInfo != nullptr) plat::debugPrintf("%s - has generalInfo\n", "QVCMPASN_DecodePKIHeader");
  if (h->freeText != nullptr)
    for (int i = 0; i < h->freeText->list.count; ++i)
      if (int32_t rc = textToContext(h->freeText->list.array[i], &c->freeText)) return rc;
  return QV_PKI_OK;
}

int32_t QVCMPASN_ProcessGenRep(const PKIMessage_t* m, QVCMPContext* c) {
  const void* content = nullptr;
  int32_t rc = QVCMPASN_GetPKIBody(m, PKIBody_PR_genp, &content);
  if (rc != 0) return rc;
  const auto* rep = static_cast<const GenRepContent_t*>(content);
  for (int i = 0; i < rep->list.count; ++i) {
    const InfoTypeAndValue_t* item = rep->list.array[i];
    QVOidId id = QV_OID_NONE;
    // An OID that cannot be resolved ends the whole reply, while a resolved one of no interest
    // here is just skipped.
    if (QVAsn_GetOidId(&id, &item->infoType) != 0) return QV_PKI_UNKNOWN_INFO_TYPE;
    if (id != QV_OID_KR_200005_1_10_1 && id != QV_OID_PKIX_IT_CA_PROT_ENC_CERT) continue;
    if (item->infoValue == nullptr || item->infoValue->size <= 0) return QV_PKI_NO_GENERAL_VALUE;
    // value only borrows the item's buffer, which still belongs to the message, so it must not be
    // cleared here.
    const QVBinary value{item->infoValue->buf, item->infoValue->size};
    if (id == QV_OID_KR_200005_1_10_1) {
      if (QVBinary_Copy(&c->vidCert, &value) != 0) return QV_PKI_MEMORY;
    } else {
      if (QVBinary_Copy(&c->caSignCert, &value) != 0) return QV_PKI_MEMORY;
      // For caKind 1 the value is also tried as an OCTET STRING, and its content becomes vidCert;
      // caSignCert keeps the value as received. If the reply holds both info types, the later one
      // decides vidCert. When decoding fails, vidCert stays as it was.
      if (c->caKind == 1) {
        QVBinary inner{};
        if (QVAsn_DecodeOctetString(&value, &inner) == 0) {
          QVBinary_Clear(&c->vidCert);
          // Ownership of the buffer passes to the context, so inner is not cleared.
          c->vidCert = inner;
        }
      }
    }
  }
  QVBinary mode{};
  // Two keys are used only when the value is exactly the four bytes "user"; "users" fails the
  // length test. A missing pair sets twoKeys to 0. This must be settled before the ir or kur is
  // encoded.
  c->twoKeys = QVPairList_FindString(&mode, &c->infoPairs, "km_key_gen") == 0 && mode.length == 4 &&
               std::memcmp(mode.data, "user", 4) == 0;
  return QV_PKI_OK;
}

int32_t QVCMPASN_ProcessInitRep(const PKIMessage_t* m, QVCMPContext* c) { return processCertRep(m, PKIBody_PR_ip, c); }

int32_t QVCMPASN_ProcessKeyUpdateRep(const PKIMessage_t* m, QVCMPContext* c) {
  return processCertRep(m, PKIBody_PR_kup, c);
}

int32_t QVCMPASN_ProcessRevRep(const PKIMessage_t* m, QVCMPContext* c) {
  const void* content = nullptr;
  int32_t rc = QVCMPASN_GetPKIBody(m, PKIBody_PR_rp, &content);
  if (rc != 0) return rc;
  const auto* rep = static_cast<const RevRepContent_t*>(content);
  for (int i = 0; i < rep->status.list.count; ++i) {
    rc = QVCMPASN_DecodeStatusInfo(rep->status.list.array[i], c);
    if (rc != 0) return rc;
    // Stricter than for certificates: status 1 counts as a rejection here too. The loop stops at
    // the first nonzero status, so c->status and c->failInfo describe that one, while statusText
    // also holds the texts of the statuses before it.
    if (c->status != 0) return QV_PKI_REJECTED;
  }
  return QV_PKI_OK;
}
