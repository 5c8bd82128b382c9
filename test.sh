#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# then the sanitizer build (ASan + UBSan) without the tests that run
# outside programs, which do not carry the sanitizer runtime.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
scripts/install-deps.sh

jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600 -LE 'external|bench')

# Every fuzz target briefly (about 20 s each); scripts/fuzz.sh with more
# time is the long run.
scripts/fuzz.sh 20
