#!/usr/bin/env bash
# The emulated devices the system is about to meet: the four slots of the
# token emulator, read through its control command.
set -euo pipefail
if [[ ! -x "${LUMORA_EMUCTL:-}" ]]; then
  echo "no emulator control command; skipped"
  exit 0
fi
status=$("$LUMORA_EMUCTL" status)
python3 - "$status" <<'PY'
import json, sys
for d in json.loads(sys.argv[1]):
    if d["plugged"]:
        print(f"slot {d['slot']}: plugged in, vendor 0x3A7E product {d['product']}, {d['reportSize']}-byte reports, "
              f"{d['templates']} fingerprints enrolled, live-finger level {d['lfdLevel']}")
    else:
        print(f"slot {d['slot']}: empty")
PY
