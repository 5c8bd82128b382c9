#!/usr/bin/env bash
# demo.sh <build dir>: a fresh emulated token, then every step of demo.d in
# order, each against that token. The emulator's hidapi stand-in comes first
# on the library path, so the system reaches the token as it would hardware.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/lumora-demo.XXXXXX)
export LUMORA_OUT="$build/out"
export LUMORA_EMU_SOCKET="$work/emulator.sock"
export LUMORA_EMU_STATE="$work/emulator.state"
export LUMORA_OBJECT_NAMESPACE="demo-$$"
export LD_LIBRARY_PATH="$build/emu-lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
daemon="$build/emulator/lumora-emud"
ctl="$build/emulator/lumora-emuctl"
export LUMORA_EMUCTL="$ctl"

cleanup() {
  if [[ -x "$ctl" && -S "$LUMORA_EMU_SOCKET" ]]; then "$ctl" shutdown >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -x "$daemon" ]]; then
  "$daemon" --socket "$LUMORA_EMU_SOCKET" --state "$LUMORA_EMU_STATE" --fresh --daemon
  echo "== token emulator running on $LUMORA_EMU_SOCKET"
fi

echo "== deliverables in $LUMORA_OUT"
ls -1 "$LUMORA_OUT"
for step in "$here"/demo.d/*.sh; do
  [[ -e "$step" ]] || continue
  echo "== $(basename "$step" .sh)"
  bash "$step" "$build"
done
