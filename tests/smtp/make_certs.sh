#!/usr/bin/env bash
# Makes the certificates of the STARTTLS tests in DIR: a test CA (ca.pem) and two server
# certificates signed by it, each with its key:
#   good.pem / good.key    for the name localhost and the address 127.0.0.2
#   other.pem / other.key  for the name other.example only
# Valid for two days; nothing outside DIR is touched.
set -euo pipefail
dir=$1
cd "$dir"
newkey=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${newkey[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=blog test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  2>/dev/null
leaf() {
  local name=$1 san=$2
  openssl req "${newkey[@]}" -keyout "$name.key" -out "$name.csr" -subj "/CN=$name" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$san" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
}
leaf good "DNS:localhost,IP:127.0.0.2"
leaf other "DNS:other.example"
