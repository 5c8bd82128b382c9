#!/usr/bin/env bash
# The device controller library, SensorLink.so, driven through its exports:
# find the emulated token, log in to the sensor, enrol two fingers, identify
# each, delete them, restart the secure element, read its answer to reset and
# talk to the token applet. The fingers are queued on the emulator first,
# one per capture: two new fingers to enrol, then the finger enrolled as
# "aaa" and the one enrolled as "bbb".
set -euo pipefail
build=$1
walk="$build/tests/device_controller/sensorlink-walk"
if [[ ! -x "$walk" ]]; then
  echo "sensorlink-walk not built; skipped"
  exit 0
fi
"$LUMORA_EMUCTL" finger 0 --clear
"$LUMORA_EMUCTL" finger 0 unknown unknown aaa bbb
# The library's own step lines go to its debugger output, shown here on stderr.
LUMORA_DEBUG=stderr "$walk" "$LUMORA_OUT/SensorLink.so"
