/*
 * Finds OpenSSL ciphers by name and runs them over whole buffers. opensslCrypt asks opensslCipher
 * for its cipher, which fetches a name once from a separate library context and keeps the answer
 * under a lock, a null included. The context and the fetched ciphers are kept until the process
 * ends, so returned pointers stay valid.
 */
#include "tests/toolkit_rsa/openssl_ciphers.h"

#include <openssl/provider.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace toolkit_test {
namespace {

OSSL_LIB_CTX* referenceContext() {
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(ctx, "legacy");
    // Loading any provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // it has to be named as well.
    OSSL_PROVIDER_load(ctx, "default");
    return ctx;
  }();
  return context;
}

}  // namespace

const EVP_CIPHER* opensslCipher(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, EVP_CIPHER*> fetched;
  std::lock_guard<std::mutex> guard(lock);
  auto it = fetched.find(name);
  if (it == fetched.end()) it = fetched.emplace(name, EVP_CIPHER_fetch(referenceContext(), name.c_str(), nullptr)).first;
  return it->second;
}

std::vector<uint8_t> opensslCrypt(const std::string& name, bool encrypt, bool pad, const std::vector<uint8_t>& key,
                                  const std::vector<uint8_t>& iv, const std::vector<uint8_t>& data) {
  const EVP_CIPHER* cipher = opensslCipher(name);
  if (!cipher) throw std::runtime_error("no OpenSSL cipher " + name);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Leaves room for the block that padding can add on encryption.
  std::vector<uint8_t> out(data.size() + 32);
  int n = 0, m = 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0,
                         nullptr) != 1)
    throw std::runtime_error("init " + name);
  // Padding is on by default, so the unpadded case has to switch it off.
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), int(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) != 1)
    throw std::runtime_error("crypt " + name);
  out.resize(size_t(n + m));
  return out;
}

}  // namespace toolkit_test
