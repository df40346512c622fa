#!/bin/sh
# Test certificates in $1: ca.pem (trusted), server certificates valid.pem, wronghost.pem,
# expired.pem, unknownca.pem, each with its key (*.key).
set -e
OPENSSL=${OPENSSL:-openssl}
cd "$1"
ec() { $OPENSSL genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ca() { # name subject
  ec "$1.key"
  $OPENSSL req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
ca ca "Quellbar Test CA"
ca otherca "Unknown Test CA"
csr() { # name
  ec "$1.key"
  $OPENSSL req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
}
sign() { # name ca san
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  $OPENSSL x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" -days 365 \
    -extfile "$1.ext" 2>/dev/null
}
for n in valid wronghost expired unknownca; do csr $n; done
sign valid ca "DNS:localhost,IP:127.0.0.1"
sign wronghost ca "DNS:wrong.example"
sign unknownca otherca "DNS:localhost,IP:127.0.0.1"
# expired: openssl ca takes explicit dates
mkdir -p db && : > db/index.txt && echo 1000 > db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = .
database = db/index.txt
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = anything
copy_extensions = none
x509_extensions = server
[anything]
commonName = supplied
[server]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
CNF
$OPENSSL ca -batch -config ca.cnf -in expired.csr -out expired.pem -startdate 20200101000000Z \
  -enddate 20200201000000Z -notext 2>/dev/null
