// Certificate field text. Every printer writes through one bounded writer
// (TextOut) straight into the caller's buffer: there is no intermediate
// buffer, so a long name, URI or notice is printed whole when the caller
// has room and refused (QV_X509_TEXT_TOO_LONG, empty text) when not.
#include "service/x509/field_text.h"

#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "AuthorityInfoAccessSyntax.h"
#include "AuthorityKeyIdentifier.h"
#include "CPSuri.h"
#include "CRLDistributionPoints.h"
#include "CertificatePolicies.h"
#include "GeneralNames.h"
#include "IdentityData.h"
#include "KeyUsage.h"
#include "SubjectKeyIdentifier.h"
#include "UserNotice.h"
#include "VirtualIdentity.h"
#include "ber_tlv_length.h"
#include "base/strings.h"
#include "ber_tlv_tag.h"
#include "service/asn1/asn1_glue.h"

namespace {

// The caller's buffer. Every write keeps room for the terminating zero;
// the first one that does not fit marks the text as too long.
class TextOut {
 public:
  // A size of 0 holds not even the terminating zero: every text is too long.
  TextOut(char* text, int32_t size) : text_(text), size_(size > 0 ? size_t(size) : 0), tooLong_(size_ == 0) {
    // The text is terminated from the start, so a printer that writes nothing still leaves a
    // readable empty string.
    if (size_ > 0) text_[0] = '\0';
  }

  void put(const void* bytes, size_t count) {
    // After one piece was refused, later ones are refused too, even if they would fit; otherwise
    // the text would continue behind a gap.
    if (tooLong_) return;
    // used_ never exceeds size_ - 1, so the subtraction cannot wrap; a size_ of 0 has tooLong_ set
    // from the start and never gets here. With size_ 8 and used_ 5, two more bytes fit and three
    // do not.
    if (count > size_ - 1 - used_) {
      tooLong_ = true;
      return;
    }
    std::memcpy(text_ + used_, bytes, count);
    used_ += count;
    text_[used_] = '\0';
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void put(const OCTET_STRING_t& string) { put(string.buf, string.buf != nullptr ? size_t(string.size) : 0); }
  void putByte(uint8_t byte) { put(&byte, 1); }
  // Upper-case hex.
  void putHex(const uint8_t* bytes, size_t count) {
    if (tooLong_) return;
    // The converter gets all the space left, the byte of the terminating zero included, and its
    // result decides whether the hex fits.
    if (QVStr_BinToHex(text_ + used_, size_ - used_, bytes, count) != 0) {
      // Cuts off whatever the converter may have left behind, so that the text ends where the last
      // whole piece ended.
      text_[used_] = '\0';
      tooLong_ = true;
      return;
    }
    used_ += 2 * count;
  }
  void putHex(const OCTET_STRING_t& string) { putHex(string.buf, string.buf != nullptr ? size_t(string.size) : 0); }

  // A result that says the text is whole is turned into "too long" when
  // something did not fit; every failure leaves the text empty, except the
  // ones that end a text part-way (see stopsPartWay).
  int32_t finish(int32_t status) {
    // Only success is replaced: a printer that failed on its own keeps its code even when the text
    // had also overflowed.
    if (status == QV_X509_TEXT_OK && tooLong_) status = QV_X509_TEXT_TOO_LONG;
    // A part-way code keeps the text only while everything before the stop did fit. If both
    // happen, the caller gets the part-way code with an empty text.
    if (status != QV_X509_TEXT_OK && !(stopsPartWay(status) && !tooLong_)) clear();
    return status;
  }

 private:
  static bool stopsPartWay(int32_t status) {
    return status == QV_X509_TEXT_BAD_ACCESS_METHOD || status == QV_X509_TEXT_BAD_QUALIFIER ||
           status == QV_X509_TEXT_BAD_POINT_NAME;
  }
  void clear() {
    // Zeroes the used bytes and the terminator, not just the first character, so nothing of a
    // refused text stays readable at its start.
    if (size_ > 0) std::memset(text_, 0, used_ + 1);
    used_ = 0;
  }

  char* text_;
  size_t size_;
  size_t used_ = 0;
  bool tooLong_;
};

// A structure decoded from DER, freed through its descriptor.
template <typename T>
class Decoded {
 public:
  // The descriptor must be the one that belongs to T: value_ is filled and freed through it, and
  // the compiler cannot check the pairing.
  explicit Decoded(asn_TYPE_descriptor_t* type) : type_(type) {}
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() {
    // Runs whatever decode answered, so a structure left behind by a failed decode is released as
    // well.
    if (value_ != nullptr) QVAsn_FreeStruct(type_, value_);
  }
  // True when the bytes decode as the type.
  bool decode(const uint8_t* bytes, int size) {
    // QVBinary holds a pointer to non-const bytes, hence the cast. A null pointer is passed on
    // with length 0, whatever size says.
    const QVBinary in{const_cast<uint8_t*>(bytes), bytes != nullptr ? size : 0};
    return QVAsn_DecodeBer(&in, type_, reinterpret_cast<void**>(&value_)) == QV_ASN_OK;
  }
  bool decode(const OCTET_STRING_t& der) { return decode(der.buf, der.size); }
  bool decode(const ANY_t& der) { return decode(der.buf, der.size); }
  // Valid only after decode returned true. Everything reached through it dies with this object, so
  // printers copy what they need into the TextOut before leaving the scope.
  const T* operator->() const { return value_; }
  const T& operator*() const { return *value_; }

 private:
  asn_TYPE_descriptor_t* type_;
  T* value_ = nullptr;
};

// The OID's table id; 0 when the table does not know it.
QVOidId idOf(const OBJECT_IDENTIFIER_t& oid) {
  QVOidId id = QV_OID_NONE;
  // A failed lookup and an OID outside the table look the same to callers, which handle both as
  // the default case or as a mismatch.
  return QVAsn_GetOidId(&id, &oid) == QV_ASN_OK ? id : QV_OID_NONE;
}

// ---- distinguished names ----

struct ShortName {
  QVOidId id;
  // Twelve bytes hold the longest entry, "G/GIVENNAME", with its 11 characters and the terminating
  // zero; a longer name needs larger arrays here and in ShortNameTable::Row.
  char name[12];
};

// An attribute listed as "-" is printed as "-=value", while one that is not listed makes printName
// fail. Names with a slash are printed whole, as in "T/TITLE=value".
constexpr ShortName kShortNames[] = {
    {QV_OID_COMMON_NAME, "CN"},
    {QV_OID_SURNAME, "SN"},
    {QV_OID_SERIAL_NUMBER, "-"},
    {QV_OID_COUNTRY_NAME, "C"},
    {QV_OID_LOCALITY_NAME, "L"},
    {QV_OID_STATE_OR_PROVINCE_NAME, "S/ST"},
    {QV_OID_STREET_ADDRESS, "STREET"},
    {QV_OID_ORGANIZATION_NAME, "O"},
    {QV_OID_ORGANIZATIONAL_UNIT_NAME, "OU"},
    {QV_OID_TITLE, "T/TITLE"},
    {QV_OID_BUSINESS_CATEGORY, "-"},
    {QV_OID_GIVEN_NAME, "G/GIVENNAME"},
    {QV_OID_INITIALS, "I/INITIALS"},
    {QV_OID_GENERATION_QUALIFIER, "-"},
    {QV_OID_UNIQUE_IDENTIFIER, "-"},
    {QV_OID_DN_QUALIFIER, "-"},
    {QV_OID_PSEUDONYM, "-"},
    {QV_OID_DOMAIN_COMPONENT, "DC"},
    {QV_OID_EMAIL_ADDRESS, "E"},
    {QV_OID_MAIL, "-"},
};

// The short names in both cases, built once, whichever thread comes first.
struct ShortNameTable {
  // Checked against kShortNames when compiling, so the filling loop needs no bounds test.
  static constexpr int kCapacity = 50;
  struct Row {
    QVOidId id;
    char upper[12];
    char lower[12];
  } rows[kCapacity];
  int count = 0;
};

const ShortNameTable& shortNames() {
  static ShortNameTable table;
  static std::once_flag built;
  // Concurrent first callers wait here until the table is complete. Afterwards it is only read, so
  // the reference can be used without a lock.
  std::call_once(built, [] {
    static_assert(sizeof kShortNames / sizeof kShortNames[0] <= ShortNameTable::kCapacity);
    for (const ShortName& entry : kShortNames) {
      ShortNameTable::Row& row = table.rows[table.count++];
      row.id = entry.id;
      // Runs over the whole array, so the terminating zero and the padding behind a short name are
      // copied too; characters that are not letters, such as '/' and '-', pass unchanged.
      for (size_t i = 0; i < sizeof row.upper; ++i) {
        const char c = entry.name[i];
        row.upper[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        row.lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      }
    }
  });
  return table;
}

// The result points into the static table and must not be freed; null means that the table has no
// row for the id.
const char* shortNameOf(QVOidId id, bool lower) {
  const ShortNameTable& table = shortNames();
  for (int i = 0; i < table.count; ++i) {
    if (table.rows[i].id == id) return lower ? table.rows[i].lower : table.rows[i].upper;
  }
  return nullptr;
}

// The contents of an attribute value that is one primitive string of any
// universal string type; false when it is not.
bool stringContents(const ANY_t& value, const uint8_t** contents, size_t* count) {
  if (value.buf == nullptr || value.size <= 0) return false;
  ber_tlv_tag_t tag = 0;
  // A result of 0 means that the bytes end inside the tag and a negative one that it is malformed;
  // both are refused.
  const ssize_t tagLength = ber_fetch_tag(value.buf, size_t(value.size), &tag);
  // A constructed string would hold nested elements instead of plain characters, so its contents
  // could not be copied as one run.
  if (tagLength <= 0 || BER_TLV_CONSTRUCTED(value.buf)) return false;
  // The numbers below mean string types only in the universal class; a context tag [12] is not a
  // UTF8String.
  if (BER_TAG_CLASS(tag) != ASN_TAG_CLASS_UNIVERSAL) return false;
  switch (BER_TAG_VALUE(tag)) {
    case 12:  // UTF8String
    case 18:  // NumericString
    case 19:  // PrintableString
    case 20:  // TeletexString
    case 22:  // IA5String
    case 26:  // VisibleString
    case 28:  // UniversalString
    case 30:  // BMPString
      break;
    default:
      return false;
  }
  ber_tlv_len_t length = 0;
  const size_t rest = size_t(value.size) - size_t(tagLength);
  const ssize_t lengthLength = ber_fetch_length(0, value.buf + tagLength, rest, &length);
  // Header and contents must fill the value exactly. For 0C 03 41 42 43 the tag takes 1 byte and
  // rest is 4; the length takes 1 byte and says 3, and 1 + 3 = 4, so the contents are the 3 bytes
  // from offset 2. Indefinite lengths, which come back negative, and trailing bytes are refused.
  if (lengthLength <= 0 || length < 0 || size_t(lengthLength) + size_t(length) != rest) return false;
  *contents = value.buf + tagLength + lengthLength;
  *count = size_t(length);
  return true;
}

// Any failure here returns at once and leaves the emptying of the text to TextOut::finish. The
// contents of string values are copied as they are, without conversion between character sets.
int32_t printName(TextOut& out, const Name_t& name, bool lower) {
  if (name.present != Name_PR_rdnSequence) return QV_X509_TEXT_NO_SHORT_NAME;
  const RDNSequence_t& sequence = name.choice.rdnSequence;
  // Goes from the last relative distinguished name to the first, so a name stored as C, O, CN
  // prints as "CN=Test, O=Org, C=KR". Attributes that share one relative distinguished name keep
  // their stored order.
  for (int r = sequence.list.count - 1; r >= 0; --r) {
    const RelativeDistinguishedName_t* rdn = sequence.list.array[r];
    if (r != sequence.list.count - 1) out.put(", ");
    for (int a = 0; a < rdn->list.count; ++a) {
      const AttributeTypeAndValue_t* attribute = rdn->list.array[a];
      const QVOidId id = idOf(attribute->type);
      // Separates an OID that has no table id at all from one that has an id but no row in
      // kShortNames, which is the next failure.
      if (id == QV_OID_NONE) return QV_X509_TEXT_UNKNOWN_OID;
      const char* shortName = shortNameOf(id, lower);
      if (shortName == nullptr) return QV_X509_TEXT_NO_SHORT_NAME;
      const uint8_t* contents = nullptr;
      size_t count = 0;
      if (!stringContents(attribute->value, &contents, &count)) return QV_X509_TEXT_CODER;
      out.put(shortName);
      out.put("=");
      out.put(contents, count);
    }
  }
  return QV_X509_TEXT_OK;
}

// A directory name as upper-case Name text, a URI as its bytes, any other
// kind as nothing.
int32_t printGeneralName(TextOut& out, const GeneralName_t& name) {
  // A kind that prints nothing still counts as success, so the caller goes on and its own prefix,
  // such as "dp:" or "OCSP:", stays in the text.
  switch (name.present) {
    case GeneralName_PR_directoryName:
      return printName(out, name.choice.directoryName, false);
    case GeneralName_PR_uniformResourceIdentifier:
      out.put(name.choice.uniformResourceIdentifier);
      return QV_X509_TEXT_OK;
    default:
      return QV_X509_TEXT_OK;
  }
}

// ---- extensions ----

struct ExtensionKind {
  QVOidId oid;
  int32_t field;
};

// Joins the OID table to the field ids. An extension whose OID has no row here cannot be found by
// QVX509_FindExtension, whatever field id is asked for.
constexpr ExtensionKind kExtensionKinds[] = {
    {QV_OID_AUTHORITY_KEY_IDENTIFIER, QV_X509_FIELD_AUTHORITY_KEY_ID},
    {QV_OID_BASIC_CONSTRAINTS, QV_X509_FIELD_BASIC_CONSTRAINTS},
    {QV_OID_SUBJECT_KEY_IDENTIFIER, QV_X509_FIELD_SUBJECT_KEY_ID},
    {QV_OID_CERTIFICATE_POLICIES, QV_X509_FIELD_CERTIFICATE_POLICIES},
    {QV_OID_NAME_CONSTRAINTS, QV_X509_FIELD_NAME_CONSTRAINTS},
    {QV_OID_SUBJECT_ALT_NAME, QV_X509_FIELD_SUBJECT_ALT_NAME},
    {QV_OID_CRL_DISTRIBUTION_POINTS, QV_X509_FIELD_CRL_DISTRIBUTION_POINTS},
    {QV_OID_AUTHORITY_INFO_ACCESS, QV_X509_FIELD_AUTHORITY_INFO_ACCESS},
    {QV_OID_SUBJECT_INFO_ACCESS, QV_X509_FIELD_SUBJECT_INFO_ACCESS},
    {QV_OID_KEY_USAGE, QV_X509_FIELD_KEY_USAGE},
    {QV_OID_POLICY_MAPPINGS, QV_X509_FIELD_POLICY_MAPPINGS},
    {QV_OID_POLICY_CONSTRAINTS, QV_X509_FIELD_POLICY_CONSTRAINTS},
    {QV_OID_EXT_KEY_USAGE, QV_X509_FIELD_EXT_KEY_USAGE},
    {QV_OID_ISSUING_DISTRIBUTION_POINT, QV_X509_FIELD_ISSUING_DISTRIBUTION_POINT},
};

// The field id of an extension's kind; 0 for a kind outside the table.
int32_t fieldOf(const Extension_t& extension) {
  // An unknown OID gives QV_OID_NONE, which no row carries, so it ends at the 0 below.
  const QVOidId id = idOf(extension.extnID);
  for (const ExtensionKind& kind : kExtensionKinds) {
    if (kind.oid == id) return kind.field;
  }
  return 0;
}

int32_t printSubjectKeyId(TextOut& out, const OCTET_STRING_t& der) {
  // The extnValue bytes are themselves the encoding of an OCTET STRING, so they are decoded once
  // more to drop the inner header: 04 02 AB CD prints as "ABCD".
  Decoded<SubjectKeyIdentifier_t> keyId(&asn_DEF_SubjectKeyIdentifier);
  if (!keyId.decode(der)) return QV_X509_TEXT_CODER;
  out.putHex(*keyId);
  return QV_X509_TEXT_OK;
}

int32_t printAuthorityKeyId(TextOut& out, const OCTET_STRING_t& der) {
  Decoded<AuthorityKeyIdentifier_t> aki(&asn_DEF_AuthorityKeyIdentifier);
  if (!aki.decode(der)) return QV_X509_TEXT_CODER;
  // Each of the three parts is optional. All of them together read "KeyIdentifier(ABCD),
  // CertIssuer(C=KR), CertSerialNumber(01)"; the separator belongs to the part before it, so it
  // also ends the text when no serial number follows.
  if (aki->keyIdentifier != nullptr) {
    out.put("KeyIdentifier(");
    out.putHex(*aki->keyIdentifier);
    out.put("), ");
  }
  if (aki->authorityCertIssuer != nullptr) {
    out.put("CertIssuer(");
    // Several issuer names follow each other inside the one pair of parentheses, with nothing
    // between them.
    for (int i = 0; i < aki->authorityCertIssuer->list.count; ++i) {
      const int32_t status = printGeneralName(out, *aki->authorityCertIssuer->list.array[i]);
      if (status != QV_X509_TEXT_OK) return status;
    }
    out.put("), ");
  }
  if (aki->authorityCertSerialNumber != nullptr) {
    out.put("CertSerialNumber(");
    // The content bytes of the INTEGER are printed as encoded, including a leading 00 that keeps
    // the number positive: 00 FF gives "00FF".
    out.putHex(aki->authorityCertSerialNumber->buf, size_t(aki->authorityCertSerialNumber->size));
    out.put(")");
  }
  return QV_X509_TEXT_OK;
}

int32_t printKeyUsage(TextOut& out, const OCTET_STRING_t& der) {
  static const char* const kBits[] = {
      "digitalSignature,", "nonRepudiation,", "keyEncipherment,", "dataEncipherment,", "keyAgreement,",
      "keyCertSign,",      "cRLSign,",        "encipherOnly,",    "decipherOnly,",
  };
  Decoded<KeyUsage_t> usage(&asn_DEF_KeyUsage);
  if (!usage.decode(der)) return QV_X509_TEXT_CODER;
  // Counts the bits that are really present. For 03 02 05 A0 there is one byte with 5 unused bits,
  // so 3 bits count. An empty string or an unused count outside 0..7 counts as no bits, which
  // gives an empty text and success.
  const size_t bits = usage->size > 0 && usage->bits_unused >= 0 && usage->bits_unused < 8
                          ? size_t(usage->size) * 8 - size_t(usage->bits_unused)
                          : 0;
  for (size_t n = 0; n < sizeof kBits / sizeof kBits[0] && n < bits; ++n) {
    // Bit 0 is the highest bit of the first byte, so A0 sets bits 0 and 2 and prints
    // "digitalSignature,keyEncipherment,". Bit 8 is the highest bit of a second byte, which n <
    // bits guarantees to exist.
    if ((usage->buf[n / 8] & (0x80 >> (n % 8))) != 0) out.put(kBits[n]);
  }
  return QV_X509_TEXT_OK;
}

int32_t printSubjectAltName(TextOut& out, const OCTET_STRING_t& der) {
  Decoded<GeneralNames_t> names(&asn_DEF_GeneralNames);
  if (!names.decode(der)) return QV_X509_TEXT_CODER;
  for (int i = 0; i < names->list.count; ++i) {
    const GeneralName_t* name = names->list.array[i];
    // Other names of types the table does not know add nothing, like the
    // other kinds of name.
    if (name->present != GeneralName_PR_otherName || idOf(name->choice.otherName.type_id) != QV_OID_KISA_IDENTIFY_DATA) {
      continue;
    }
    // Declared inside the loop so that each name gets its own structure; it has to outlive the
    // user infos read from it below. A full entry prints as "realName(Name)virtualID(SHA1,ABCD)".
    Decoded<IdentityData_t> identity(&asn_DEF_IdentityData);
    if (!identity.decode(name->choice.otherName.value)) return QV_X509_TEXT_CODER;
    out.put("realName(");
    out.put(identity->realName);
    out.put(")");
    if (identity->userInfos == nullptr) continue;
    for (int k = 0; k < identity->userInfos->list.count; ++k) {
      const IdentityInfo_t* info = identity->userInfos->list.array[k];
      // Infos of another type are passed over without decoding, so their contents cannot make the
      // text fail.
      if (idOf(info->type) != QV_OID_KISA_VID) continue;
      Decoded<VirtualIdentity_t> vid(&asn_DEF_VirtualIdentity);
      if (!vid.decode(info->value)) return QV_X509_TEXT_CODER;
      out.put("virtualID(");
      // Only SHA-1 is named. With another hash the comma still follows the parenthesis, as in
      // "virtualID(,ABCD)".
      if (idOf(vid->hashAlg.algorithm) == QV_OID_SHA1) out.put("SHA1");
      out.put(",");
      out.putHex(vid->virtualID);
      out.put(")");
    }
  }
  return QV_X509_TEXT_OK;
}

int32_t printDistributionPoints(TextOut& out, const OCTET_STRING_t& der) {
  Decoded<CRLDistributionPoints_t> points(&asn_DEF_CRLDistributionPoints);
  if (!points.decode(der)) return QV_X509_TEXT_CODER;
  for (int i = 0; i < points->list.count; ++i) {
    const DistributionPoint_t* point = points->list.array[i];
    // The point's name is optional; a point without one can still add the words for its reasons
    // and its CRL issuer.
    if (point->distributionPoint != nullptr) {
      switch (point->distributionPoint->present) {
        case DistributionPointName_PR_fullName: {
          // Every full name of the point, each behind its own "dp:".
          const GeneralNames_t& fullName = point->distributionPoint->choice.fullName;
          for (int k = 0; k < fullName.list.count; ++k) {
            out.put("dp:");
            const int32_t status = printGeneralName(out, *fullName.list.array[k]);
            if (status != QV_X509_TEXT_OK) return status;
          }
          break;
        }
        case DistributionPointName_PR_nameRelativeToCRLIssuer:
          break;
        default:
          // One of the part-way codes: what the earlier points printed stays in the caller's
          // buffer.
          return QV_X509_TEXT_BAD_POINT_NAME;
      }
    }
    // Only the presence of the two optional parts is shown, not their values.
    if (point->reasons != nullptr) out.put("reasons");
    if (point->cRLIssuer != nullptr) out.put("crlissuer");
  }
  return QV_X509_TEXT_OK;
}

int32_t printAccess(TextOut& out, const OCTET_STRING_t& der) {
  Decoded<AuthorityInfoAccessSyntax_t> access(&asn_DEF_AuthorityInfoAccessSyntax);
  if (!access.decode(der)) return QV_X509_TEXT_CODER;
  for (int i = 0; i < access->list.count; ++i) {
    const AccessDescription_t* description = access->list.array[i];
    // The method is checked before anything of this description is written, so a text that stops
    // at an unknown method ends cleanly after the previous description.
    switch (idOf(description->accessMethod)) {
      case QV_OID_AD_OCSP:
        out.put("OCSP:");
        break;
      case QV_OID_AD_CA_ISSUERS:
        out.put("CAIssuers:");
        break;
      default:
        return QV_X509_TEXT_BAD_ACCESS_METHOD;
    }
    const int32_t status = printGeneralName(out, description->accessLocation);
    if (status != QV_X509_TEXT_OK) return status;
  }
  return QV_X509_TEXT_OK;
}

// Big-endian UCS-2 as UTF-8: 1 to 3 bytes per code unit, a surrogate pair
// as the 4 bytes of its code point; U+FFFF and lone surrogates are dropped.
int32_t putBmpAsUtf8(TextOut& out, const OCTET_STRING_t& bmp) {
  // Two bytes make one code unit, so an odd size cannot be split; this is settled before anything
  // is written.
  if (bmp.size < 0 || bmp.size % 2 != 0) return QV_X509_TEXT_CODER;
  const size_t units = size_t(bmp.size) / 2;
  auto unitAt = [&](size_t i) { return uint32_t(bmp.buf[2 * i]) << 8 | bmp.buf[2 * i + 1]; };
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = unitAt(i);
    if (c == 0xFFFF) continue;
    if (c >= 0xD800 && c <= 0xDFFF) {
      // The test i + 1 < units has to come before unitAt(i + 1), which would otherwise read past
      // the end for a high surrogate in last place.
      const bool pair = c <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF;
      // Drops this unit alone. The one behind it is looked at on its own in the next round, so a
      // normal character after a lone surrogate is kept.
      if (!pair) continue;
      // The ++i consumes the low half, so the loop does not meet it again. D83D DE00 gives 0x10000
      // + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(++i) - 0xDC00);
    }
    if (c < 0x80) {
      out.putByte(uint8_t(c));
    } else if (c < 0x800) {
      out.putByte(uint8_t(0xC0 | c >> 6));
      out.putByte(uint8_t(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // U+AC00 comes out as EA B0 80: the top 4 bits go into the first byte and 6 bits into each
      // of the other two. Should the room end in the middle of a character, finish empties the
      // text, so no partial sequence is handed out.
      out.putByte(uint8_t(0xE0 | c >> 12));
      out.putByte(uint8_t(0x80 | (c >> 6 & 0x3F)));
      out.putByte(uint8_t(0x80 | (c & 0x3F)));
    } else {
      out.putByte(uint8_t(0xF0 | c >> 18));
      out.putByte(uint8_t(0x80 | (c >> 12 & 0x3F)));
      out.putByte(uint8_t(0x80 | (c >> 6 & 0x3F)));
      out.putByte(uint8_t(0x80 | (c & 0x3F)));
    }
  }
  return QV_X509_TEXT_OK;
}

int32_t printNotice(TextOut& out, const ANY_t& der, bool shown) {
  Decoded<UserNotice_t> notice(&asn_DEF_UserNotice);
  // Decoded even when the notice is not to be shown, so a malformed one fails the text whatever
  // flags the caller chose.
  if (!notice.decode(der)) return QV_X509_TEXT_CODER;
  if (!shown || notice->explicitText == nullptr) return QV_X509_TEXT_OK;
  const DisplayText_t& text = *notice->explicitText;
  switch (text.present) {
    case DisplayText_PR_ia5String:
      out.put(text.choice.ia5String);
      return QV_X509_TEXT_OK;
    case DisplayText_PR_visibleString:
      out.put(text.choice.visibleString);
      return QV_X509_TEXT_OK;
    case DisplayText_PR_utf8String:
      out.put(text.choice.utf8String);
      return QV_X509_TEXT_OK;
    case DisplayText_PR_bmpString:
      return putBmpAsUtf8(out, text.choice.bmpString);
    default:
      // Not a part-way code: the policies already printed are cleared as well.
      return QV_X509_TEXT_BAD_DISPLAY_TEXT;
  }
}

// The OID as dotted text, however many arcs it has: each content octet
// adds at most three digits and a dot.
int32_t putOid(TextOut& out, const OBJECT_IDENTIFIER_t& oid) {
  if (oid.buf == nullptr || oid.size <= 0) return QV_X509_TEXT_CODER;
  // The extra 8 bytes cover the terminating zero and the first octet, which stands for two arcs:
  // 2A 86 48 is "1.2.840", 7 characters in a buffer of 20.
  const size_t size = size_t(oid.size) * 4 + 8;
  // Released with free on each return below, to match malloc.
  std::unique_ptr<char, decltype(&std::free)> text(static_cast<char*>(std::malloc(size)), std::free);
  if (text == nullptr) return QV_X509_TEXT_NO_MEMORY;
  if (QVAsn_OidToText(&oid, text.get(), int32_t(size)) != QV_ASN_OK) return QV_X509_TEXT_CODER;
  out.put(text.get());
  return QV_X509_TEXT_OK;
}

int32_t printPolicies(TextOut& out, const OCTET_STRING_t& der, int32_t flags) {
  // Zero asks for everything; a caller who wants only some parts has to name them.
  if (flags == 0) flags = QV_X509_POLICY_OID | QV_X509_POLICY_CPS | QV_X509_POLICY_NOTICE;
  Decoded<CertificatePolicies_t> policies(&asn_DEF_CertificatePolicies);
  if (!policies.decode(der)) return QV_X509_TEXT_CODER;
  // Each policy makes one line, for example "1.2.3," then the CPS URI with a comma, then the
  // notice text, then the newline. The newline comes even when the flags leave nothing else to
  // print.
  for (int i = 0; i < policies->list.count; ++i) {
    const PolicyInformation_t* policy = policies->list.array[i];
    if ((flags & QV_X509_POLICY_OID) != 0) {
      const int32_t status = putOid(out, policy->policyIdentifier);
      if (status != QV_X509_TEXT_OK) return status;
      out.put(",");
    }
    if (policy->policyQualifiers != nullptr) {
      for (int k = 0; k < policy->policyQualifiers->list.count; ++k) {
        const PolicyQualifierInfo_t* qualifier = policy->policyQualifiers->list.array[k];
        switch (idOf(qualifier->policyQualifierId)) {
          case QV_OID_QT_CPS: {
            Decoded<CPSuri_t> uri(&asn_DEF_CPSuri);
            // As with notices, the qualifier has to decode whether or not the flags ask for it.
            if (!uri.decode(qualifier->qualifier)) return QV_X509_TEXT_CODER;
            if ((flags & QV_X509_POLICY_CPS) != 0) {
              out.put(*uri);
              out.put(",");
            }
            break;
          }
          case QV_OID_QT_UNOTICE: {
            const int32_t status = printNotice(out, qualifier->qualifier, (flags & QV_X509_POLICY_NOTICE) != 0);
            if (status != QV_X509_TEXT_OK) return status;
            break;
          }
          default:
            // Part-way code: the lines before and the start of this policy's line stay, without
            // the closing newline.
            return QV_X509_TEXT_BAD_QUALIFIER;
        }
      }
    }
    out.put("\n");
  }
  return QV_X509_TEXT_OK;
}

int32_t printExtension(TextOut& out, const Extension_t& extension, int32_t field, int32_t flags) {
  const OCTET_STRING_t& der = extension.extnValue;
  // Only the policies printer looks at flags. Kinds without a printer succeed with an empty text,
  // so an extension that is present but cannot be shown differs from one that is missing.
  switch (field) {
    case QV_X509_FIELD_AUTHORITY_KEY_ID:
      return printAuthorityKeyId(out, der);
    case QV_X509_FIELD_SUBJECT_KEY_ID:
      return printSubjectKeyId(out, der);
    case QV_X509_FIELD_CERTIFICATE_POLICIES:
      return printPolicies(out, der, flags);
    case QV_X509_FIELD_SUBJECT_ALT_NAME:
      return printSubjectAltName(out, der);
    case QV_X509_FIELD_CRL_DISTRIBUTION_POINTS:
      return printDistributionPoints(out, der);
    case QV_X509_FIELD_AUTHORITY_INFO_ACCESS:
      return printAccess(out, der);
    case QV_X509_FIELD_KEY_USAGE:
      return printKeyUsage(out, der);
    case QV_X509_FIELD_SUBJECT_INFO_ACCESS:
      return QV_X509_TEXT_NOT_FOUND;
    default:  // kinds without a text
      return QV_X509_TEXT_OK;
  }
}

}  // namespace

extern "C" {

int32_t QVX509_NameToString(char* text, const Name_t* name, int32_t size, int32_t lower) {
  // Tested before the TextOut exists, because its constructor already writes to the buffer. A size
  // of 0 passes this test and a name that prints well is then answered with QV_X509_TEXT_TOO_LONG.
  if (text == nullptr || name == nullptr || size < 0) return QV_X509_TEXT_NULL_ARGUMENT;
  TextOut out(text, size);
  // Only the value 1 selects lower case; any other number gives the upper-case names. The values
  // themselves keep their case.
  return out.finish(printName(out, *name, lower == 1));
}

int32_t QVX509_FindExtension(int32_t fieldId, const Extension_t** extension, const Extensions_t* extensions) {
  // On every other failure *extension is left as it was, so callers have to test the result before
  // using it.
  if (extension == nullptr) return QV_X509_TEXT_NULL_ARGUMENT;
  int32_t status = QV_X509_TEXT_NOT_FOUND;
  if (extensions == nullptr) return status;
  for (int i = 0; i < extensions->list.count; ++i) {
    const Extension_t* candidate = extensions->list.array[i];
    const int32_t field = fieldOf(*candidate);
    // The test for 0 keeps a caller's field id of 0 from matching an extension outside the table.
    // When a kind occurs twice, the first one is taken.
    if (field != 0 && field == fieldId) {
      *extension = candidate;
      return QV_X509_TEXT_OK;
    }
    // Overwritten in each round, so after a miss the last extension decides: QV_X509_TEXT_CODER
    // when its kind is in the table, QV_X509_TEXT_NOT_FOUND when it is not or when the list is
    // empty.
    status = field != 0 ? QV_X509_TEXT_CODER : QV_X509_TEXT_NOT_FOUND;
  }
  return status;
}

int32_t QVX509_ExtensionToString(const Extensions_t* extensions, int32_t fieldId, char* text, int32_t size,
                                 int32_t flags) {
  if (text == nullptr || size < 0) return QV_X509_TEXT_NULL_ARGUMENT;
  // Created before the search so that the caller's text is already empty when the extension is not
  // found.
  TextOut out(text, size);
  const Extension_t* extension = nullptr;
  const int32_t found = QVX509_FindExtension(fieldId, &extension, extensions);
  if (found != QV_X509_TEXT_OK) return out.finish(found);
  // The extension is borrowed from the caller's list, which must stay alive during the call; the
  // text is a copy and does not depend on it afterwards.
  return out.finish(printExtension(out, *extension, fieldId, flags));
}

int32_t QVX509_AlgorithmToString(const AlgorithmIdentifier_t* algorithm, char* text, int32_t size) {
  if (algorithm == nullptr || text == nullptr || size < 0) return QV_X509_TEXT_NULL_ARGUMENT;
  TextOut out(text, size);
  // Two failures are kept apart: an OID that the table does not know at all, and one it knows but
  // that has no name in this switch. The parameters of the algorithm play no part.
  switch (idOf(algorithm->algorithm)) {
    case QV_OID_NONE:
      return out.finish(QV_X509_TEXT_UNKNOWN_ALGORITHM);
    case QV_OID_RSA_ENCRYPTION:
      out.put("RSA Encryption");
      break;
    case QV_OID_SHA1_WITH_RSA:
      out.put("SHA1 With RSA Encryption");
      break;
    case QV_OID_SHA256_WITH_RSA:
      out.put("SHA256 With RSA Encryption");
      break;
    default:
      return out.finish(QV_X509_TEXT_OTHER_ALGORITHM);
  }
  return out.finish(QV_X509_TEXT_OK);
}

}  // extern "C"
