/*
 * Runs the card's block ciphers and CMAC through OpenSSL's fetch interface, with algorithms taken
 * from a private library context. The CBC entry points settle the IV in cbc and then share
 * runCipher with ECB, so length checks and the no-padding rule sit in one place. OpenSSL objects
 * are held by unique_ptr with the small deleters below, which frees them on every early return.
 * Failures come back as an empty optional, except that a provider that will not load throws.
 */
#include "emulator/card/card_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <memory>
#include <stdexcept>

namespace emu {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct MacFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* m) const { EVP_MAC_CTX_free(m); }
};

const char* cbcName(BlockCipher cipher) {
  switch (cipher) {
    // The two-key form, which reads 16 key bytes, so all three ciphers take a key of the same
    // length.
    case BlockCipher::TripleDes: return "DES-EDE-CBC";
    case BlockCipher::Seed: return "SEED-CBC";
    case BlockCipher::Aes: return "AES-128-CBC";
  }
  return "";
}

std::optional<plat::SecureBytes> runCipher(const char* name, bool encrypt, const uint8_t* key,
                                           const uint8_t* iv, const uint8_t* in, size_t length,
                                           size_t block) {
  // Whole blocks only, since padding is off: 24 bytes pass for an 8-byte block and fail for a
  // 16-byte one. Zero length passes and gives an empty result. The 1 MiB ceiling keeps the later
  // cast to int in range.
  if (length % block != 0 || length > (1u << 20)) return std::nullopt;
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(cardLibraryContext(), name, nullptr));
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return std::nullopt;
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), key, iv, encrypt ? 1 : 0, nullptr) != 1) return std::nullopt;
  // With OpenSSL's default padding, encryption would append a block and decryption would try to
  // strip one.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  plat::SecureBytes out(length + block);
  int written = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in, static_cast<int>(length)) != 1) return std::nullopt;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(written + tail));
  return out;
}

std::optional<plat::SecureBytes> cbc(BlockCipher cipher, bool encrypt, const uint8_t* key, const Bytes& iv,
                                     const uint8_t* in, size_t length) {
  const size_t block = blockSize(cipher);
  Bytes zero(block, 0);
  // An empty IV stands for a zero block; any other IV must be exactly one block, so a 16-byte IV
  // is refused for triple DES.
  const Bytes& useIv = iv.empty() ? zero : iv;
  if (useIv.size() != block) return std::nullopt;
  return runCipher(cbcName(cipher), encrypt, key, useIv.data(), in, length, block);
}

}  // namespace

OSSL_LIB_CTX* cardLibraryContext() {
  // Loaded once and kept for the life of the process.
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    // Loading any provider explicitly stops OpenSSL from adding the default one by itself, so both
    // are named. The static initialiser runs once even with concurrent first calls, and runs again
    // on the next call if it threw.
    if (!ctx || !OSSL_PROVIDER_load(ctx, "default") || !OSSL_PROVIDER_load(ctx, "legacy"))
      throw std::runtime_error("card: cannot load the OpenSSL default and legacy providers");
    return ctx;
  }();
  return context;
}

std::optional<BlockCipher> cipherFromId(uint8_t id) {
  switch (id) {
    case 0x10: return BlockCipher::TripleDes;
    case 0x20: return BlockCipher::Seed;
    case 0x40: return BlockCipher::Aes;
    default: return std::nullopt;
  }
}

size_t blockSize(BlockCipher cipher) { return cipher == BlockCipher::TripleDes ? 8 : 16; }

std::optional<plat::SecureBytes> cbcEncrypt(BlockCipher cipher, const uint8_t* key, const Bytes& iv,
                                            const uint8_t* in, size_t length) {
  return cbc(cipher, true, key, iv, in, length);
}

std::optional<plat::SecureBytes> cbcDecrypt(BlockCipher cipher, const uint8_t* key, const Bytes& iv,
                                            const uint8_t* in, size_t length) {
  return cbc(cipher, false, key, iv, in, length);
}

std::optional<plat::SecureBytes> aesEcb(bool encrypt, const uint8_t* key, const uint8_t* in, size_t length) {
  return runCipher("AES-128-ECB", encrypt, key, nullptr, in, length, 16);
}

std::optional<Bytes> aesCmac(const uint8_t* key, const uint8_t* in, size_t length) {
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(cardLibraryContext(), "CMAC", nullptr));
  if (!mac) return std::nullopt;
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
  if (!ctx) return std::nullopt;
  char cipherName[] = "AES-128-CBC";
  // CMAC takes its cipher as a parameter. The name sits in a writable array because the
  // constructor wants a char pointer, and size 0 makes OpenSSL measure the string.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(ctx.get(), key, 16, params) != 1) return std::nullopt;
  if (EVP_MAC_update(ctx.get(), in, length) != 1) return std::nullopt;
  Bytes out(16);
  size_t written = 0;
  if (EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) != 1) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace emu
