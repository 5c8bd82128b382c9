#!/bin/sh
# The PKCS#7 and PKCS#12 fixtures, made by the openssl command into $1: an
# RSA signer (certificate DER, RSAPrivateKey DER, both as PEM too), a
# content file, SignedData that openssl signed over it without attributes
# (one per digest, one without certificates) and PFX files that openssl
# exported with the legacy schemes.
set -eu
out=$1
mkdir -p "$out"
cd "$out"

openssl req -x509 -newkey rsa:2048 -nodes -keyout signer_key.pem -out signer.pem -days 3650 \
  -subj "/C=KR/O=Lumora Test/CN=PKCS7 Signer" -set_serial 0x1A2B3C4D5E 2>/dev/null
openssl x509 -in signer.pem -outform DER -out signer.der
openssl rsa -in signer_key.pem -traditional -outform DER -out signer_key.der 2>/dev/null
printf 'Lumora signed content\000 with a zero byte and more than one block of text to sign.\n' > content.bin

for md in sha1 sha224 sha256 sha384 sha512; do
  openssl cms -sign -noattr -binary -nodetach -md "$md" -in content.bin -signer signer.pem -inkey signer_key.pem \
    -outform DER -out "cms_$md.der"
done
openssl cms -sign -noattr -binary -nodetach -nocerts -md sha256 -in content.bin -signer signer.pem -inkey signer_key.pem \
  -outform DER -out cms_nocerts.der

openssl pkcs12 -export -legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 \
  -inkey signer_key.pem -in signer.pem -passout pass:lumora-pfx -out openssl_3des.p12
openssl pkcs12 -export -legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -nomac \
  -inkey signer_key.pem -in signer.pem -passout pass:lumora-pfx -out openssl_nomac.p12
openssl pkcs12 -export -legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha256 \
  -inkey signer_key.pem -in signer.pem -passout pass:lumora-pfx -out openssl_sha256mac.p12

# The signer's key as PrivateKeyInfo, and encrypted under the PFX password
# and under another one.
openssl pkcs8 -topk8 -nocrypt -in signer_key.pem -outform DER -out key_pkcs8.der
openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -in signer_key.pem -passout pass:lumora-pfx -outform DER -out key_shrouded.der
openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -in signer_key.pem -passout pass:another-one -outform DER \
  -out key_shrouded_other.der

# EnvelopedData for the signer: triple DES, and AES-256 (which ours does
# not carry); and a second certificate that no RecipientInfo names.
openssl cms -encrypt -des3 -binary -in content.bin -outform DER -out cms_enveloped_des3.der signer.pem
openssl cms -encrypt -aes256 -binary -in content.bin -outform DER -out cms_enveloped_aes256.der signer.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout other_key.pem -out other.pem -days 3650 \
  -subj "/C=KR/O=Lumora Test/CN=Someone Else" 2>/dev/null
openssl x509 -in other.pem -outform DER -out other.der
