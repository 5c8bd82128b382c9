#include "device/hid/crypto_library_loader.h"

#include <array>
#include <atomic>
#include <codecvt>
#include <locale>
#include <mutex>

#include "device/hid/step_output.h"
#include "platform/debug_sink.h"
#include "platform/dynload.h"

namespace {

constexpr const char* kNames[] = {
    "BN_new", "BN_clear_free", "BN_set_word", "BIO_set_flags", "BIO_new_file", "BIO_read", "BIO_ctrl",
    "BIO_new_mem_buf", "BIO_s_mem", "BIO_new", "BIO_free", "BIO_free_all", "BIO_dump_fp",
    "PEM_read_bio_RSAPublicKey", "PEM_read_bio_RSAPrivateKey", "PEM_write_bio_RSAPrivateKey",
    "PEM_write_bio_RSAPublicKey", "PEM_read_bio_ECPrivateKey", "PEM_read_bio_EC_PUBKEY",
    "PEM_write_bio_ECPrivateKey", "PEM_write_bio_EC_PUBKEY", "CRYPTO_cleanup_all_ex_data", "RSA_new",
    "RSA_free", "RSA_size", "RSA_generate_key_ex", "RSA_public_encrypt", "RSA_public_decrypt",
    "RSA_private_encrypt", "RSA_private_decrypt", "RSA_sign", "RSA_verify", "EC_KEY_new_by_curve_name",
    "EC_KEY_set_asn1_flag", "EC_KEY_generate_key", "EC_GROUP_free", "EC_KEY_free", "EC_KEY_get0_group",
    "EC_GROUP_get_degree", "EC_KEY_set_group", "EC_GROUP_new_by_curve_name", "EC_KEY_get0_public_key",
    "ECDH_compute_key", "ECDSA_do_sign", "ECDSA_do_verify", "SHA1", "SHA1_Init", "SHA1_Update", "SHA1_Final",
    "SHA256", "SHA256_Init", "SHA256_Update", "SHA256_Final", "AES_set_encrypt_key", "AES_set_decrypt_key",
    "AES_cbc_encrypt", "EVP_CIPHER_CTX_new", "EVP_CIPHER_CTX_free", "EVP_EncryptInit_ex", "EVP_EncryptUpdate",
    "EVP_EncryptFinal_ex", "EVP_DecryptInit_ex", "EVP_DecryptUpdate", "EVP_DecryptFinal_ex",
    "EVP_aes_256_cbc", "EVP_CIPHER_CTX_set_padding", "EVP_CIPHER_CTX_set_key_length", "ERR_error_string",
    "ERR_get_error", "ERR_print_errors_fp", "ERR_load_BIO_strings", "ERR_load_crypto_strings",
};
static_assert(std::size(kNames) == 72, "the loader resolves 72 names");

// The system's crypto library is OpenSSL's libcrypto of this machine.
constexpr const char* kCryptoLibraryName = "libcrypto.so.3";

std::mutex g_loadMutex;
std::atomic<bool> g_loaded{false};
// Kept loaded for the life of the process once the names resolved.
plat::Library* g_library = nullptr;
// Slot i holds the address for kNames[i]. A failed attempt can leave the slots before the missing
// name filled, so the contents count only once g_loaded is true.
std::array<void*, std::size(kNames)> g_entries{};

}  // namespace

std::string NormalizeDllPath(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i] == '/' ? '\\' : path[i];
    // The size test lets a leading pair of separators through: "//a//b" becomes two backslashes,
    // a, one backslash, b.
    if (c == '\\' && out.size() >= 2 && out.back() == '\\') continue;
    out.push_back(c);
  }
  return out;
}

std::string GetCryptoDllPath() {
  std::string name = NormalizeDllPath(kCryptoLibraryName);
  try {
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> convert;
    // from_bytes throws on malformed UTF-8, which the catch turns into the same empty result as a
    // mismatch.
    if (convert.to_bytes(convert.from_bytes(name)) != name) return {};
  } catch (...) {
    return {};
  }
  return name;
}

int load_dll() {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  if (g_loaded.load()) return 1;
  std::string name = GetCryptoDllPath();
  plat::Library library(name);
  if (!library.loaded()) {
    hidPrint("[ERROR] load_dll: cannot load %s!!!!!!\n", name.c_str());
    return 0;
  }
  for (size_t i = 0; i < std::size(kNames); ++i) {
    // Some of these are macros in OpenSSL 3 and have no symbol: the
    // resolution stops there as for any missing name, and the next sensor
    // Open tries again. Nothing calls the entries, so the device works on.
    g_entries[i] = library.symbol(kNames[i]);
    if (g_entries[i] == nullptr) {
      plat::debugPrintf("load_dll: cannot resolve %s in %s\n", kNames[i], name.c_str());
      return 0;
    }
  }
  g_library = new plat::Library(std::move(library));
  g_loaded.store(true);
  return 1;
}

bool cryptoLibraryLoaded() { return g_loaded.load(); }

int cryptoLibraryNameCount() { return static_cast<int>(std::size(kNames)); }
