#!/bin/bash
# A PostgreSQL 15 server of Debian for the remote-schema tests, on 127.0.0.1 with
# TLS from a test CA and SCRAM passwords.
#
#   postgres_server.sh start DIR PASSWORD REF   # DIR/port, DIR/ca.pem, DIR/ca.key
#   postgres_server.sh stop DIR
#
# Its certificate names "db.{REF}.supabase.test" and "*.pooler.supabase.test"; the
# roles "postgres" and "postgres.{REF}" both have PASSWORD. PostgreSQL refuses to
# run as root, so as root the cluster belongs to "nobody" and lies in a folder of its
# own under /tmp (DIR's parents need not be open to others), named in DIR/cluster.
set -euo pipefail
BIN=/usr/lib/postgresql/15/bin
command=$1
dir=$(realpath "$2")
run_as() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

if [ "$command" = stop ]; then
  [ -f "$dir/cluster" ] || exit 0
  cluster=$(cat "$dir/cluster")
  run_as "$BIN/pg_ctl" -D "$cluster/data" -m immediate stop >/dev/null 2>&1 || true
  [ "$cluster" != "$dir" ] && rm -rf "$cluster"
  exit 0
fi

password=$3
ref=$4
cluster=$dir
if [ "$(id -u)" = 0 ]; then
  cluster=$(mktemp -d /tmp/mendrel-postgres-XXXXXX)
  chmod 755 "$cluster"
fi
echo "$cluster" >"$dir/cluster"
tls="$cluster/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Mendrel-Test-CA \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=db.$ref.supabase.test" \
  -keyout "$tls/server.key" -out "$tls/server.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:db.%s.supabase.test,DNS:*.pooler.supabase.test\n' "$ref" >"$tls/san.cnf"
openssl x509 -req -in "$tls/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$tls/san.cnf" -out "$tls/server.crt" >/dev/null 2>&1
chmod 600 "$tls/server.key"
printf '%s\n' "$password" >"$tls/pw"
[ "$(id -u)" = 0 ] && chown -R nobody "$tls"

data="$cluster/data"
mkdir -p "$data"
[ "$(id -u)" = 0 ] && chown nobody "$data"
run_as "$BIN/initdb" -D "$data" -U postgres --auth=scram-sha-256 --pwfile="$tls/pw" \
  >"$dir/initdb.log" 2>&1
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >>"$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$data'
ssl = on
ssl_cert_file = '$tls/server.crt'
ssl_key_file = '$tls/server.key'
ssl_min_protocol_version = 'TLSv1.2'
password_encryption = 'scram-sha-256'
fsync = off
CONF
printf 'hostssl all all 127.0.0.1/32 scram-sha-256\nlocal all postgres scram-sha-256\n' \
  >"$data/pg_hba.conf"
run_as "$BIN/pg_ctl" -D "$data" -l "$data/server.log" -w -t 30 start >/dev/null
PGPASSWORD=$password run_as "$BIN/psql" -h "$data" -p "$port" -U postgres -d postgres -q \
  -c "CREATE ROLE \"postgres.$ref\" SUPERUSER LOGIN PASSWORD '$password'" >/dev/null
echo "$port" >"$dir/port"
