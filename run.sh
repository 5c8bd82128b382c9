#!/usr/bin/env bash
# Installs what is missing, builds, starts the token emulator with a fresh
# token and runs the system's main job against it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec scripts/demo.sh "$top/build"
