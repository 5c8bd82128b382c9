#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
# Quick when everything is present: one dpkg-query, no apt-get. apt's and
# dpkg's progress goes to build/logs/install.log; the screen gets one line,
# and the log when the install fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "== Debian packages: all ${#wanted[@]} present"
  exit 0
fi

logs="$here/../build/logs"
mkdir -p "$logs"
log=$(cd "$logs" && pwd)/install.log
echo "== installing ${#missing[@]} Debian packages (${missing[*]}); log: $log"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo[@]}" apt-get update -qq && \
       "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  echo "== the install failed; its log: $log" >&2
  exit 1
fi
