#!/usr/bin/env bash
# The emulated token's secure element: its factory settings and PIN state,
# read through the emulator's control command (nothing is changed).
set -euo pipefail
if [[ ! -x "${LUMORA_EMUCTL:-}" ]]; then
  echo "no emulator control command; skipped"
  exit 0
fi
state=$("$LUMORA_EMUCTL" card 0 '{"cmd":"state"}')
python3 - "$state" <<'PY'
import json, sys
s = json.loads(sys.argv[1])
f = s["factory"]
print(f"token name {f['name']!r}, card serial number {f['csn']}")
print(f"FCI cipher id 0x{f['cipherId']:02X}, status byte 0x{f['statusByte']:02X}, "
      f"reply mode {f['replyMode']}, information applet {'present' if f['infoApplet'] else 'absent'}")
print(f"PIN tries left {s['pinTries']}{' (blocked)' if s['pinBlocked'] else ''}, "
      f"committed key slots {int(s['certList'][:2], 16)}")
for i, slot in enumerate(s["slots"]):
    if slot["keyBits"] or slot["certLength"]:
        print(f"  slot {i}: key {slot['keyBits']} bits, certificate {slot['certLength']} bytes")
PY
