#!/usr/bin/env bash
# The pool against bare libpq on a private PostgreSQL cluster on loopback.
#   bench/pg/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/pg/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-3}
[ -x "$build/bin/pg_bench" ] || { echo "bench/pg: $build/bin/pg_bench is not built" >&2; exit 1; }

work=$(mktemp -d /tmp/quorvale-bench-pg.XXXXXX)
cleanup() {
  ./scripts/pg stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
./scripts/pg start "$work/pg" "$port" -c max_connections=100 >/dev/null
password=$(cat "$work/pg.password")
"$build/bin/pg_bench" \
  "user=blog password=$password dbname=postgres host=127.0.0.1 port=$port sslmode=disable" \
  "$seconds"
