#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate for the
# loopback test platform (IP 127.0.0.1, DNS localhost). Test builds only.
set -euo pipefail
dir=${1:?usage: make-test-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
if [ -s server.pem ] && [ -s ca.pem ]; then exit 0; fi
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Orvex Test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
# A second, untrusted authority for tests of certificate failures.
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Untrusted" \
  -keyout untrusted.key -out untrusted.pem -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
rm -f server.csr server.ext
