#!/usr/bin/env bash
# Token control (LumoraControl.so): list the token, open a session with the
# fingerprint step, store a certificate's R value in a slot (and the
# certificate with a fresh key pair once the key-pair exports are built),
# read them back in another process, delete the slot.
set -euo pipefail
build=$1
demo="$build/tokenctl/lumora-tokenctl-demo"
if [[ ! -x "$demo" || -z "${LUMORA_EMUCTL:-}" || ! -x "$LUMORA_EMUCTL" ]]; then
  echo "   (token control demo needs the emulator and $demo)"
  exit 0
fi
work=$(mktemp -d /tmp/lumora-tokenctl-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/key.pem" -subj "/CN=Lumora demo" -days 30 \
  -addext "certificatePolicies=1.2.410.200004.5.1.1.5" -outform DER -out "$work/cert.der" 2>/dev/null
echo "   certificate: $(stat -c %s "$work/cert.der") bytes, policy 1.2.410.200004.5.1.1.5"

slot=2
if ! nm -D --defined-only "$LUMORA_OUT/LumoraControl.so" | grep -q ' S_GenerateKeyPair$'; then
  echo "   (no key-pair exports in this build: the emulator puts a key and the certificate into slot $slot)"
  cert_hex=$(od -An -v -tx1 "$work/cert.der" | tr -d ' \n')
  "$LUMORA_EMUCTL" card 0 "{\"cmd\":\"load-slot\",\"slot\":$slot,\"generate\":1024,\"certificate\":\"$cert_hex\"}" >/dev/null
fi
# A finger on the sensor for the fingerprint step, when one is enrolled.
"$LUMORA_EMUCTL" finger 0 --standing aaa >/dev/null 2>&1 || true

echo "-- process 1: store"
"$demo" store "$slot" "$work/cert.der" "$work/slot"
slot=$(cat "$work/slot")
echo "-- process 2: read back"
"$demo" read "$slot"
echo "-- process 3: delete"
"$demo" delete "$slot"
"$LUMORA_EMUCTL" finger 0 --clear >/dev/null 2>&1 || true
