#!/usr/bin/env bash
# build.sh <build dir> [--target NAME]... [cmake options...]: configures once,
# then builds (everything, or the targets named) with BUILD_JOBS jobs (every
# processor by default). The compiler's lines go to
# build/logs/<build dir's name>.log; the screen gets one line, and the log
# when the build fails.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$1; shift
targets=() names=()
while [[ $# -gt 0 && $1 == --target ]]; do
  targets+=(--target "$2")
  names+=("$2")
  shift 2
done
mkdir -p "$top/build/logs"
log="$top/build/logs/$(basename "$dir").log"
echo "== building $dir${names[*]:+ (${names[*]})}; log: $log"
if ! {
  if [[ ! -f "$dir/build.ninja" ]]; then cmake -S "$top" -B "$dir" -G Ninja "$@"; fi
  cmake --build "$dir" -j "${BUILD_JOBS:-$(nproc)}" "${targets[@]}"
} >"$log" 2>&1; then
  cat "$log"
  echo "== the build of $dir failed; its log: $log" >&2
  exit 1
fi
