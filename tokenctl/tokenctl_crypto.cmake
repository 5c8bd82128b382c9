# Crypto helpers (RSA, AES and triple DES through mbed TLS; SEED from the
# toolkit's archive) and the exports built on them, part of the core object
# library.
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
# X.509 for the public key of a certificate that is to find its key pair on
# the card.
find_library(MBEDX509_LIBRARY mbedx509 REQUIRED)
find_path(MBEDTLS_INCLUDE_DIR mbedtls/rsa.h REQUIRED)

target_sources(lumora_tokenctl_core PRIVATE
  card_key_pair.cpp
  crypto/block_ciphers.cpp
  crypto/padding.cpp
  crypto/pin_blocks.cpp
  crypto/random_bytes.cpp
  crypto/rsa_wrap.cpp)
target_include_directories(lumora_tokenctl_core PUBLIC ${MBEDTLS_INCLUDE_DIR})
target_link_libraries(lumora_tokenctl_core PUBLIC ${MBEDX509_LIBRARY} ${MBEDCRYPTO_LIBRARY} lumora_seed)

target_sources(lumora_tokenctl_core PRIVATE
  auth_exports.cpp
  challenge.cpp
  device_auth.cpp
  import_exports.cpp
  issuer_key.cpp
  key_exports.cpp
  key_import.cpp
  key_operations.cpp
  pin_exports.cpp
  pin_operations.cpp
  secret_command.cpp)
