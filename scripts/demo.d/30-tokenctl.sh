#!/usr/bin/env bash
# Token control (LumoraControl.so): list the token, open a session with the
# fingerprint step, generate a key pair and store a certificate with its R
# value in that slot, read them back in another process, delete the slot.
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

# A finger on the sensor for the fingerprint step, when one is enrolled.
"$LUMORA_EMUCTL" finger 0 --standing aaa >/dev/null 2>&1 || true

echo "-- process 1: store"
"$demo" store "$work/cert.der" "$work/slot"
slot=$(cat "$work/slot")
echo "-- process 2: read back"
"$demo" read "$slot"
echo "-- process 3: delete"
"$demo" delete "$slot"
"$LUMORA_EMUCTL" finger 0 --clear >/dev/null 2>&1 || true
