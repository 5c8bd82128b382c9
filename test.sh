#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# then the sanitizer build (ASan + UBSan) without the tests that run
# outside programs, which do not carry the sanitizer runtime, then the
# threads tests under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
scripts/install-deps.sh

jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=ON
# The deliverables are loaded with dlopen and hold thread_local data. This
# toolchain's leak checker guesses the size of a dynamic TLS block from the
# bytes in front of it; when the block happens to start 16 bytes into a page
# it reads an allocator header instead and the exit-time leak scan crashes
# ("Tracer caught signal 11"). Those blocks stay reachable through the
# thread's own TLS vector without the guess, so it is turned off.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600 -LE 'external|bench')

# The threads tests once more under ThreadSanitizer, with the libraries they
# load built the same way. A race stops the process that finds it (the
# module's test child too), so its test fails. The fingerprint worker thread
# a finished verification leaves unjoined until the next one is no race.
scripts/build.sh build-tsan --target pkcs11_threads_test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_TSAN=ON
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:report_thread_leaks=0 \
  ctest --output-on-failure -j "$jobs" --timeout 600 -L threads)

# Every fuzz target briefly (about 20 s each); scripts/fuzz.sh with more
# time is the long run.
scripts/fuzz.sh 20
