#!/usr/bin/env bash
# Records the fuzzers' seed corpora from the token emulator, once: the HID
# engine's replies and the token applet's replies to a few operation lists
# (see fuzz/hid_operations.h, fuzz/token_operations.h), written to
# fuzz/corpus/<target>/. Needs the normal build (build/: the emulator) and
# builds the recorders in build-fuzz/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
[[ -x build/emulator/lumora-emud ]] || scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
[[ -f build-fuzz/build.ninja ]] || cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMORA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j 4 --target record_hid record_token

work=$(mktemp -d)
export LUMORA_EMU_SOCKET=$work/emu.sock LUMORA_OBJECT_NAMESPACE=record-$$ LUMORA_CLOCK_SPEEDUP=20
export LD_LIBRARY_PATH=$top/build/emu-lib ASAN_OPTIONS=detect_leaks=0
emuctl() { build/emulator/lumora-emuctl "$@" >/dev/null; }
build/emulator/lumora-emud --fresh --daemon --state "$work/emu.state"
trap 'emuctl shutdown || true; rm -rf "$work"' EXIT

hid() {  # name device-bit op...
  mkdir -p fuzz/corpus/hid_current fuzz/corpus/hid_earlier
  build-fuzz/fuzz/record_hid "fuzz/corpus/hid_current/$1" "${@:2}"
  cp "fuzz/corpus/hid_current/$1" "fuzz/corpus/hid_earlier/$1"
}
token() {  # name op...
  mkdir -p fuzz/corpus/token_replies
  build-fuzz/fuzz/record_token "fuzz/corpus/token_replies/$1" "${@:2}"
}

# Sensor: login, information, user list, identification, status, the secure
# element's answer-to-reset and APDUs, then a capture with a finger laid on.
hid queries-64 0 0b 00 01 02 03 04 07 08 09 0a
emuctl finger 0 --standing unknown
hid capture-64 0 0b 05 06 02 0a
emuctl report-size 0 512
hid queries-512 1 0b 00 01 07 08 09 01
hid capture-512 1 0b 05 06 02
emuctl report-size 0 64
emuctl finger 0 --clear

# Token: an empty token (chained replies), then slot 0 loaded with a key
# pair and a certificate, then direct replies with key generation.
token empty-chained 00 01 02 03 04 05 09 0a 0b
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -subj /CN=seed -days 1 \
  -outform DER -out "$work/cert.der" 2>/dev/null
cert=$(xxd -p "$work/cert.der" | tr -d '\n')
emuctl card 0 "{\"cmd\":\"load-slot\",\"slot\":0,\"generate\":2048,\"certificate\":\"$cert\",\"r\":\"$(printf '5A%.0s' {1..20})\",\"commit\":true}"
token loaded-slot 0a 01 02 03 04 05 07 08 00 3e
emuctl card 0 '{"cmd":"configure","replyMode":"direct","statusByte":"00"}'
token direct-generate 0a 16 15 0c 01 0d 00 0f
