#!/usr/bin/env bash
# A PKI client lists the emulated token through the PKCS#11 module.
set -euo pipefail
module="$LUMORA_OUT/LumoraToken.so"
pkcs11-tool --module "$module" --show-info
pkcs11-tool --module "$module" --list-slots
pkcs11-tool --module "$module" --list-mechanisms
