#!/usr/bin/env bash
# A PKI client lists the emulated token through the PKCS#11 module, then signs
# with a key of the token; OpenSSL verifies the signature.
set -euo pipefail
build=$1
module="$LUMORA_OUT/LumoraToken.so"
pkcs11-tool --module "$module" --show-info
pkcs11-tool --module "$module" --list-slots
pkcs11-tool --module "$module" --list-mechanisms

try="$build/fplogin/lumora-bioauth-try"
if [[ ! -x "$try" || -z "${LUMORA_EMUCTL:-}" ]]; then
  echo "   (a signature through the module needs the emulator and $try)"
  exit 0
fi
work=$(mktemp -d /tmp/lumora-pkcs11-demo.XXXXXX)
trap 'rm -rf "$work"; "$LUMORA_EMUCTL" finger 0 --clear >/dev/null 2>&1 || true' EXIT

echo "-- a signing key and its certificate, made by openssl, in key index 0 of the token"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -subj "/CN=Lumora PKCS#11 demo" -days 30 \
  -addext "keyUsage=critical,digitalSignature" -addext "subjectKeyIdentifier=hash" \
  -outform DER -out "$work/cert.der" 2>/dev/null
openssl pkey -in "$work/key.pem" -outform DER -out "$work/key.der"
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
"$LUMORA_EMUCTL" card 0 "{\"cmd\":\"load-slot\",\"slot\":0,\"key\":\"$(hex "$work/key.der")\",\"certificate\":\"$(hex "$work/cert.der")\"}" >/dev/null
id=$(openssl x509 -inform DER -in "$work/cert.der" -noout -ext subjectKeyIdentifier | sed -n 2p | tr -d ' :' | tr 'A-F' 'a-f')

echo "-- a finger for the session's fingerprint step"
"$LUMORA_EMUCTL" finger 0 --clear >/dev/null
"$LUMORA_EMUCTL" finger 0 unknown >/dev/null
finger=$("$try" --enrol | sed -n 's/^enrolled fingerprint slot //p')
"$LUMORA_EMUCTL" finger 0 --standing "$finger" >/dev/null
export LUMORA_UI=headless

pin=${LUMORA_RESET_PIN:-47120359}
echo "-- pkcs11-tool lists the token's objects, logged in with the PIN"
pkcs11-tool --module "$module" --login --pin "$pin" -O
echo "signed by the Lumora token through its PKCS#11 module" >"$work/data.txt"
echo "-- pkcs11-tool signs with SHA256-RSA-PKCS and key $id"
pkcs11-tool --module "$module" --login --pin "$pin" --sign -m SHA256-RSA-PKCS --id "$id" \
  -i "$work/data.txt" -o "$work/data.sig"
openssl x509 -inform DER -in "$work/cert.der" -pubkey -noout >"$work/pub.pem"
echo "-- openssl verifies it with the certificate's public key"
openssl dgst -sha256 -verify "$work/pub.pem" -signature "$work/data.sig" "$work/data.txt"
