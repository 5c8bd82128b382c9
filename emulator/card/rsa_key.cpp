/*
 * Wraps an OpenSSL RSA key for the card: generated, imported from a card record, or restored from
 * saved JSON. Imports first fill a Components set, work out whatever numbers the record lacks, and
 * pass it to buildKey. From then on hasFactors_ decides how the key is saved: as DER when the
 * primes are known, otherwise as n, e and d. Blocks and moduli cross the interface at a fixed
 * width of 128 or 256 bytes, while OpenSSL works with the exact modulus length, so rawPrivate
 * converts between the two.
 */
#include "emulator/card/rsa_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "emulator/card/card_crypto.h"
#include "emulator/card/hex.h"

namespace emu {
namespace {

struct BnFree {
  // The clearing variant, since these numbers include private exponents and primes.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn newBn() { return Bn(BN_new()); }
Bn bnFrom(const uint8_t* p, size_t n) { return Bn(BN_bin2bn(p, static_cast<int>(n), nullptr)); }

// Big-endian, padded with zeros on the left to width; empty when the number does not fit.
Bytes bnBytes(const BIGNUM* b, size_t width) {
  Bytes out(width);
  if (BN_bn2binpad(b, out.data(), static_cast<int>(width)) < 0) return {};
  return out;
}

// Members start out null. A set p tells buildKey that all five CRT values are present.
struct Components {
  Bn n, e, d, p, q, dp, dq, qinv;
};

// The caller owns the returned key. The builder only refers to the pushed numbers until
// OSSL_PARAM_BLD_to_param copies them, so c must stay alive and unchanged up to that point.
EVP_PKEY* buildKey(const Components& c) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  bool ok = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, c.n.get()) &&
            OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, c.e.get()) &&
            OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, c.d.get());
  if (ok && c.p) {
    ok = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, c.p.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, c.q.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, c.dp.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, c.dq.get()) &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, c.qinv.get());
  }
  if (!ok) return nullptr;
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_name(cardLibraryContext(), "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
    return nullptr;
  return key;
}

// From p, q, dp, dq: n, and the exponents d and e that the CRT values stand
// for (d solved from d = dp mod p-1, d = dq mod q-1; e = d^-1 mod lcm).
bool completeFromCrt(Components& c, BN_CTX* bn) {
  if (BN_is_zero(c.p.get()) || BN_is_zero(c.q.get())) return false;
  Bn a = newBn(), b = newBn(), g = newBn(), ag = newBn(), bg = newBn(), diff = newBn(), rem = newBn();
  Bn t = newBn(), inv = newBn(), lambda = newBn(), check = newBn();
  c.n = newBn();
  c.d = newBn();
  c.e = newBn();
  // Small example for the steps below: p = 11, q = 7, dp = 3, dq = 1, qinv = 8. Here n = 77, and 7
  // * 8 = 56 leaves 1 modulo 11, so the record is accepted.
  if (!BN_mul(c.n.get(), c.p.get(), c.q.get(), bn)) return false;
  // q * qinv = 1 mod p, or the record is not a CRT key.
  if (!BN_mod_mul(check.get(), c.q.get(), c.qinv.get(), c.p.get(), bn) || !BN_is_one(check.get())) return false;
  // In the example a = 10 and b = 6, so g = 2, ag = 5 and bg = 3.
  if (!BN_sub(a.get(), c.p.get(), BN_value_one()) || !BN_sub(b.get(), c.q.get(), BN_value_one())) return false;
  if (!BN_gcd(g.get(), a.get(), b.get(), bn)) return false;
  if (!BN_div(ag.get(), nullptr, a.get(), g.get(), bn) || !BN_div(bg.get(), nullptr, b.get(), g.get(), bn))
    return false;
  // a * t = dq - dp (mod b): divide by g, then invert a/g modulo b/g.
  if (!BN_sub(diff.get(), c.dq.get(), c.dp.get())) return false;
  // dp and dq must agree modulo g, or no d satisfies both; a remainder reveals that. In the
  // example 1 - 3 = -2 divides to -1 with nothing left over.
  if (!BN_div(diff.get(), rem.get(), diff.get(), g.get(), bn) || !BN_is_zero(rem.get())) return false;
  // When q-1 divides p-1, dp already fixes d, so t is 0. With p = 7 and q = 3, bg is 1 and d is
  // simply dp.
  if (BN_is_one(bg.get())) {
    BN_zero(t.get());
  } else {
    if (!BN_mod_inverse(inv.get(), ag.get(), bg.get(), bn)) return false;
    // The difference may be negative, so it is brought into 0..bg-1 first: -1 becomes 2 modulo 3.
    // The inverse of 5 modulo 3 is 2, which makes t = 2 * 2 mod 3 = 1.
    if (!BN_nnmod(diff.get(), diff.get(), bg.get(), bn)) return false;
    if (!BN_mod_mul(t.get(), diff.get(), inv.get(), bg.get(), bn)) return false;
  }
  // Gives d = 10 * 1 + 3 = 13, which leaves 3 modulo 10 and 1 modulo 6, as dp and dq require.
  if (!BN_mul(c.d.get(), a.get(), t.get(), bn) || !BN_add(c.d.get(), c.d.get(), c.dp.get())) return false;
  // The least common multiple of p-1 and q-1, here 5 * 6 = 30. The inverse of 13 modulo 30 is 7,
  // so e = 7. A d that shares a factor with lambda has no inverse, and the key is refused.
  if (!BN_mul(lambda.get(), ag.get(), b.get(), bn)) return false;
  if (!BN_nnmod(c.d.get(), c.d.get(), lambda.get(), bn)) return false;
  return BN_mod_inverse(c.e.get(), c.d.get(), lambda.get(), bn) != nullptr;
}

// A key given as n and d only: accepted with e = 65537 when that exponent
// undoes d.
bool findPublicExponent(Components& c, BN_CTX* bn) {
  c.e = newBn();
  Bn m = newBn(), s = newBn(), back = newBn();
  if (!BN_set_word(c.e.get(), 65537) || !BN_set_word(m.get(), 2)) return false;
  // Tries the pair on one value: 2 is raised to d and then to 65537 modulo n, and must come back
  // as 2. A key made with another exponent normally fails here and is refused.
  if (!BN_mod_exp(s.get(), m.get(), c.d.get(), c.n.get(), bn)) return false;
  if (!BN_mod_exp(back.get(), s.get(), c.e.get(), c.n.get(), bn)) return false;
  return BN_cmp(back.get(), m.get()) == 0;
}

// OpenSSL allocates the number and the returned pointer owns it; null when the key has no such
// parameter.
Bn getParam(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return nullptr;
  return Bn(value);
}

}  // namespace

// Takes ownership of key, which the destructor frees.
RsaKey::RsaKey(EVP_PKEY* key, bool hasFactors) : key_(key), hasFactors_(hasFactors) {}
RsaKey::~RsaKey() {
  // The cached save form holds the private key as hex text, so it is wiped along with the key.
  wipeStrings(saved_);
  EVP_PKEY_free(key_);
}

std::unique_ptr<RsaKey> RsaKey::generate(int bits) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(cardLibraryContext(), "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_generate(ctx.get(), &key) != 1)
    return nullptr;
  return std::unique_ptr<RsaKey>(new RsaKey(key, true));
}

// The first byte is the record type and the second the modulus length in 4-byte words: 0x20 means
// 128 bytes and 0x40 means 256. Type 2 carries n and d, type 3 the five half-width CRT values.
// Null for any other type or length, a record that is too short, or numbers that do not form a
// key.
std::unique_ptr<RsaKey> RsaKey::fromRecord(const uint8_t* record, size_t length) {
  if (length < 2) return nullptr;
  const uint8_t type = record[0];
  const size_t words = record[1];
  if (words != 0x20 && words != 0x40) return nullptr;
  const size_t width = words * 4;
  std::unique_ptr<BN_CTX, BnCtxFree> bn(BN_CTX_secure_new());
  if (!bn) return nullptr;
  Components c;
  bool ok = false;
  // For a 128-byte modulus this needs 2 + 2 * 128 = 258 bytes, and the CRT form below needs 2 + 5
  // * 64 = 322. Bytes beyond that are ignored.
  if (type == 2 && 2 + 2 * width <= length) {
    c.n = bnFrom(record + 2, width);
    c.d = bnFrom(record + 2 + width, width);
    ok = c.n && c.d && !BN_is_zero(c.n.get()) && findPublicExponent(c, bn.get());
  } else if (type == 3 && 2 + 5 * (width / 2) <= length) {
    const size_t half = width / 2;
    const uint8_t* at = record + 2;
    c.p = bnFrom(at, half);
    c.q = bnFrom(at + half, half);
    c.dp = bnFrom(at + 2 * half, half);
    c.dq = bnFrom(at + 3 * half, half);
    c.qinv = bnFrom(at + 4 * half, half);
    ok = c.p && c.q && c.dp && c.dq && c.qinv && completeFromCrt(c, bn.get());
  }
  if (!ok) return nullptr;
  EVP_PKEY* key = buildKey(c);
  if (!key) return nullptr;
  return std::unique_ptr<RsaKey>(new RsaKey(key, type == 3));
}

std::unique_ptr<RsaKey> RsaKey::fromDer(const Bytes& der) {
  // The decoder advances the pointer it is given, so it works on a copy.
  const unsigned char* p = der.data();
  EVP_PKEY* key = d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(der.size()), cardLibraryContext(), nullptr);
  if (!key) return nullptr;
  if (!EVP_PKEY_is_a(key, "RSA")) {
    // No RsaKey owns the key yet, so it has to be freed by hand.
    EVP_PKEY_free(key);
    return nullptr;
  }
  return std::unique_ptr<RsaKey>(new RsaKey(key, true));
}

// Reads both forms that encode writes. Missing members and bad hex text throw, whereas numbers
// OpenSSL will not accept give null.
std::unique_ptr<RsaKey> RsaKey::fromSaved(const nlohmann::json& saved) {
  if (!saved.is_object()) return nullptr;
  if (saved.contains("der")) return fromDer(fromHex(saved.at("der").get<std::string>()));
  Components c;
  const Bytes n = fromHex(saved.at("n").get<std::string>());
  const Bytes e = fromHex(saved.at("e").get<std::string>());
  const plat::SecureBytes d = fromHexSecure(saved.at("d").get<std::string>());
  c.n = bnFrom(n.data(), n.size());
  c.e = bnFrom(e.data(), e.size());
  c.d = bnFrom(d.data(), d.size());
  if (!c.n || !c.e || !c.d) return nullptr;
  EVP_PKEY* key = buildKey(c);
  if (!key) return nullptr;
  return std::unique_ptr<RsaKey>(new RsaKey(key, false));
}

nlohmann::json RsaKey::save() const {
  // Encoded on the first call and then served from the cache. A failed encoding is null, so the
  // next call tries again. The caller receives a copy holding the private key.
  if (saved_.is_null()) saved_ = encode();
  return saved_;
}

nlohmann::json RsaKey::encode() const {
  if (hasFactors_) {
    // A null pointer makes OpenSSL allocate the buffer, which is cleared as it is freed because it
    // holds the private key. If encoding fails, the three-number form below is used.
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key_, &der);
    if (length > 0) {
      plat::SecureBytes bytes(der, der + length);
      OPENSSL_clear_free(der, static_cast<size_t>(length));
      return {{"der", toHex(bytes.data(), bytes.size())}};
    }
  }
  // Without the factors DER cannot hold the key; keep its three numbers.
  Bn d = getParam(key_, OSSL_PKEY_PARAM_RSA_D);
  Bn n = getParam(key_, OSSL_PKEY_PARAM_RSA_N);
  Bn e = getParam(key_, OSSL_PKEY_PARAM_RSA_E);
  if (!d || !n || !e) return nullptr;
  const Bytes nb = bnBytes(n.get(), static_cast<size_t>(BN_num_bytes(n.get())));
  const Bytes eb = bnBytes(e.get(), static_cast<size_t>(BN_num_bytes(e.get())));
  Bytes db = bnBytes(d.get(), static_cast<size_t>(BN_num_bytes(d.get())));
  nlohmann::json out = {{"n", toHex(nb)}, {"e", toHex(eb)}, {"d", toHex(db)}};
  plat::secureZero(db.data(), db.size());
  return out;
}

int RsaKey::bits() const { return EVP_PKEY_get_bits(key_); }

// Rounds up to a card size, so a modulus a few bits short of 1024 still uses 128-byte blocks.
size_t RsaKey::blockLength() const { return bits() <= 1024 ? 128 : 256; }

Bytes RsaKey::modulus() const {
  Bn n = getParam(key_, OSSL_PKEY_PARAM_RSA_N);
  // Padded to the block length, so a short modulus has leading zeros.
  return n ? bnBytes(n.get(), blockLength()) : Bytes{};
}

Bytes RsaKey::publicExponent() const {
  Bn e = getParam(key_, OSSL_PKEY_PARAM_RSA_E);
  return e ? bnBytes(e.get(), static_cast<size_t>(BN_num_bytes(e.get()))) : Bytes{};
}

Bytes RsaKey::publicRecord() const {
  const Bytes n = modulus();
  Bytes e = publicExponent();
  Bytes record;
  record.push_back(0x01);
  // The length in 4-byte words, as fromRecord reads it: 0x20 for 128 bytes. The whole record is
  // then 2 + 128 + 4 = 134 bytes.
  record.push_back(static_cast<uint8_t>(blockLength() / 4));
  record.insert(record.end(), n.begin(), n.end());
  // Four exponent bytes, big-endian (65537 for every key the card makes).
  Bytes e4(4, 0);
  // Copied from the low end so that the value stays right-aligned: 65537 is 01 00 01 and becomes
  // 00 01 00 01.
  for (size_t i = 0; i < 4 && i < e.size(); ++i) e4[3 - i] = e[e.size() - 1 - i];
  record.insert(record.end(), e4.begin(), e4.end());
  return record;
}

// The bare private-key operation on one full block. Padding is neither added nor checked, so the
// block's format is up to the caller. A value not below the modulus is refused.
std::optional<Bytes> RsaKey::rawPrivate(const Bytes& block) const {
  if (block.size() != blockLength()) return std::nullopt;
  Bn n = getParam(key_, OSSL_PKEY_PARAM_RSA_N);
  Bn x = bnFrom(block.data(), block.size());
  if (!n || !x || BN_cmp(x.get(), n.get()) >= 0) return std::nullopt;
  // OpenSSL wants exactly the modulus length; a short modulus has leading
  // zero bytes in the block.
  const size_t k = static_cast<size_t>(BN_num_bytes(n.get()));
  // Cannot overflow k bytes because x is below n. With a 127-byte modulus, the 128-byte block
  // loses its leading zero here and the result gets it back at the end.
  const Bytes in = bnBytes(x.get(), k);
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(cardLibraryContext(), key_, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
    return std::nullopt;
  Bytes out(k);
  size_t written = out.size();
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &written, in.data(), in.size()) != 1) return std::nullopt;
  out.resize(written);
  Bytes padded(blockLength() - out.size(), 0);
  padded.insert(padded.end(), out.begin(), out.end());
  return padded;
}

std::optional<plat::SecureBytes> RsaKey::decryptPkcs1(const Bytes& block) const {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(cardLibraryContext(), key_, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    return std::nullopt;
  // Room for the largest possible result; the padding makes the message shorter, so the buffer is
  // cut to the length OpenSSL reports.
  plat::SecureBytes out(block.size());
  size_t written = out.size();
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &written, block.data(), block.size()) != 1) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace emu
