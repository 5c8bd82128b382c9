// One key index of the token (0..6) as this module reads it: the stored
// certificate with its key pair and its R value, and the four object classes
// whose attribute lists become the token objects of that index. The member
// classes also serve as templates for the lists of created and generated
// objects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_array.h"
#include "object/object.h"
#include "pkcs11_api.h"

namespace qeln::object {

// The token's certificate buffer; a certificate listed longer is refused.
constexpr size_t kMaxCertificateLength = 2080;
constexpr size_t kRValueLength = 20;
// Ties an R data object to the certificate of the same key index.
constexpr const char kRLabelPrefix[] = "R4VID=";
constexpr size_t kMaxKeyIdLength = 256;

// Upper-case hex of the bytes, for debug lines.
std::string hexText(const base::ByteArray& bytes);

enum CertKind : int32_t { kSigningCert = 0, kEncryptionCert = 1 };

class CertSetMember {
 public:
  // A new list, owned by the caller.
  virtual std::unique_ptr<AttrList> toObject() = 0;
  virtual void load(int32_t tokenID, int32_t index) = 0;
  virtual ~CertSetMember() = default;
};

class PublicKey;
class PrivateKey;

class Certificate : public CertSetMember {
 public:
  // `length`: the certificate's length from the token's list.
  explicit Certificate(int32_t length = 0) : length(length) {}
  // Over a DER certificate in hand (a created object); the kind and the
  // subject are taken from it. decoded() tells whether it reads.
  Certificate(const uint8_t* der, size_t length);

  // Reads the certificate from the token. A listed length of 0 or over 2,080
  // bytes throws CKR_FUNCTION_FAILED before any token call; a failed read
  // throws its mapped CK_RV. A certificate that does not decode is kept
  // with decoded() false.
  void load(int32_t tokenID, int32_t index) override;
  std::unique_ptr<AttrList> toObject() override;

  bool decoded() const { return decoded_; }
  void getSubject();
  // The subject key identifier as lower-case hex, empty without one.
  std::string getKeyIdText() const;
  // Its bytes (at most 256), none without a key identifier.
  void getKeyId(base::ByteArray& id) const;
  // "R4VID=" and the key identifier text; never throws.
  std::string getRandomLabel() const;
  // Members for the certificate's RSA key; CKR_FUNCTION_FAILED when the key
  // cannot be read.
  std::unique_ptr<PublicKey> getPublicKey() const;
  std::unique_ptr<PrivateKey> getPrivateKey() const;

  base::ByteArray subject;
  base::ByteArray der;
  int32_t length = 0;
  int32_t certKind = kEncryptionCert;

 private:
  void readDer();
  bool decoded_ = false;
};

// What the public and private key objects of an index share. Neither ever
// holds private components: they stay on the token.
class KeyMember : public CertSetMember {
 public:
  void load(int32_t, int32_t) override {}
  void setModulus(const uint8_t* bytes, size_t n) { modulus.assign(bytes, n); }
  void setExponent(const uint8_t* bytes, size_t n) { exponent.assign(bytes, n); }
  void setSubject(const uint8_t* bytes, size_t n) { subject.assign(bytes, n); }

  base::ByteArray modulus;   // big-endian; the object has it without leading zeros
  base::ByteArray exponent;  // the public exponent, the same way
  int32_t certKind = kSigningCert;
  base::ByteArray subject;
  // The key pair was made on the token (CKA_LOCAL true, CKA_KEY_GEN_MECHANISM
  // CKM_RSA_PKCS_KEY_PAIR_GEN): generated, or read back with a stored
  // certificate. A key handed in by a caller is not (CKA_LOCAL false, the
  // mechanism CK_UNAVAILABLE_INFORMATION).
  bool generatedOnToken = false;
};

class PublicKey : public KeyMember {
 public:
  std::unique_ptr<AttrList> toObject() override;
  // A PublicKeyBlob of the token: byte 0 the marker 1, byte 1 the modulus
  // length in 32-bit words (0x20 or 0x40), the modulus, 4 exponent bytes.
  // False, with nothing changed, for a null blob or another marker or size.
  bool parsePublicKeyBlob(const uint8_t* blob);

  int32_t modulusBits = 0;
};

class PrivateKey : public KeyMember {
 public:
  std::unique_ptr<AttrList> toObject() override;
};

// The R data object of a key index.
class Data : public CertSetMember {
 public:
  std::unique_ptr<AttrList> toObject() override;
  // Reads the R value (PIN-protected on the token); a failure throws its
  // mapped CK_RV.
  void load(int32_t tokenID, int32_t index) override;

  base::ByteArray value;  // empty when no R value was read
  std::string label;
};

class CertificateSet {
 public:
  CertificateSet(int32_t tokenID, int32_t index, int32_t length) : tokenID(tokenID), index(index), length(length) {}
  virtual ~CertificateSet() = default;

  // Reads the index from the token; logged in, also the R value and the
  // private key. False, with a debug line, when the stored certificate
  // cannot be used (a listed length the buffer cannot take, DER that does
  // not decode, a key that cannot be read); a failed token read throws its
  // mapped CK_RV.
  bool load(bool loggedIn);
  // The key ID (CKA_ID) of the index: the subject key identifier's bytes.
  void getKeyId(base::ByteArray& id) const;

  int32_t tokenID;
  int32_t index;
  int32_t length;
  std::unique_ptr<Certificate> certificate;
  std::unique_ptr<PublicKey> publicKey;
  std::unique_ptr<PrivateKey> privateKey;
  std::unique_ptr<Data> data;
  std::string skiText;

 private:
  void clearMembers();
};

}  // namespace qeln::object
