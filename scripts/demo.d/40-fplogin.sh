#!/usr/bin/env bash
# The fingerprint login library, LumoraTokenAuth.so, as the token control
# library uses it: a controller opened on device 0 is handed to BioAuthLogin,
# whose prompt identifies the finger on the device. No display here, so the
# prompt runs headless; its moments are read back from the debugger output.
set -euo pipefail
build=$1
try="$build/fplogin/lumora-bioauth-try"
if [[ ! -x "$try" ]]; then
  echo "lumora-bioauth-try not built; skipped"
  exit 0
fi
log=$(mktemp /tmp/lumora-fplogin-demo.XXXXXX)
trap 'rm -f "$log"' EXIT
"$LUMORA_EMUCTL" finger 0 --clear
"$LUMORA_EMUCTL" finger 0 unknown
slot=$("$try" --enrol | sed -n 's/^enrolled fingerprint slot //p')
echo "a new finger enrolled in fingerprint slot $slot"

login() {
  : >"$log"
  LUMORA_UI=headless LUMORA_DEBUG="file:$log" LUMORA_CLOCK_SPEEDUP=4 "$try" || true
  sed -n 's/^\[dialog\] /  prompt: /p' "$log"
}
echo "-- the enrolled finger (the second login is remembered)"
"$LUMORA_EMUCTL" finger 0 "$slot"
login
echo "-- a fake finger"
"$LUMORA_EMUCTL" finger 0 fake
login
echo "-- six unknown fingers"
"$LUMORA_EMUCTL" finger 0 unknown unknown unknown unknown unknown unknown
login
"$LUMORA_EMUCTL" finger 0 --clear
