#!/bin/sh
# Certificates with chosen dates, serial numbers and names, made by the
# openssl command alone into the folder given (created when missing):
#   dated.der   self-signed, serial 01 7F, valid 2015-01-01 00:00:00 to
#               2050-12-31 23:59:59 (notAfter a GeneralizedTime)
#   past.der    self-signed, valid 2001-01-01 to 2002-01-01
#   future.der  self-signed, valid 2099-01-01 to 2100-01-01
#   case.der    self-signed, C=KR, O=Corp, CN=CORP ROOT CA: the subject of
#               the fixture root (CN=Corp Root CA) in other case
set -eu

out=${1:?usage: make_certificate_fixtures.sh OUTPUT_DIR}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-x509-fixtures-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

q() { "$@" >>openssl.log 2>&1 || { cat openssl.log >&2; exit 1; }; }
q openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key

cat >ca.cnf <<CNF
[ca]
default_ca = ca_default
[ca_default]
database = $work/index.txt
serial = $work/serial
new_certs_dir = $work
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
countryName = optional
organizationName = optional
commonName = supplied
[req]
distinguished_name = dn
[dn]
CNF

# dated NAME SERIAL START END SUBJECT
dated() {
  : >index.txt
  printf '%s\n' "$2" >serial
  q openssl req -new -key ca.key -config ca.cnf -subj "$5" -out "$1.csr"
  q openssl ca -batch -config ca.cnf -selfsign -keyfile ca.key -in "$1.csr" -startdate "$3" -enddate "$4" \
    -notext -out "$1.pem"
  q openssl x509 -in "$1.pem" -outform DER -out "$out/$1.der"
}
dated dated 017F 20150101000000Z 20501231235959Z '/C=KR/O=Corp/CN=Dated'
dated past 05 20010101000000Z 20020101000000Z '/C=KR/O=Corp/CN=Past'
dated future 06 20990101000000Z 21000101000000Z '/C=KR/O=Corp/CN=Future'
dated case 07 20150101000000Z 20501231235959Z '/C=KR/O=Corp/CN=CORP ROOT CA'
