#!/usr/bin/env bash
# Connection and memory figures of the real server (bin/app) against a private PostgreSQL on
# loopback, each on a freshly started server:
#   1. 10,050 silent connections (more than the 10,000 cap), then three readers: how long each
#      waits for the main page;
#   2. 500 connections that each send one 4 MiB body and stay open: the server's VmRSS while
#      they stay and after they closed.
# Starts and stops everything it starts, removes its temporary folder, prints figures and
# never fails on speed.
#
#   bench/flood/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_FLOOD_CONNECTIONS (default 10050), BENCH_FLOOD_BODIES (default 500).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/flood/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/flood: $app_bin is not built"; exit 1; }
connections=${BENCH_FLOOD_CONNECTIONS:-10050}
bodies=${BENCH_FLOOD_BODIES:-500}

work=$(mktemp -d /tmp/quorvale-bench-flood.XXXXXX)
chmod 755 "$work"
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  ./scripts/pg stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

pg_port=$(free_port)
./scripts/pg start "$work/pg" "$pg_port" -c fsync=off -c synchronous_commit=off >/dev/null
export PGPASSWORD=$(cat "$work/pg.password")
psql -X -q -h 127.0.0.1 -p "$pg_port" -U blog -d postgres -c 'CREATE DATABASE blog'
PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=blog ./scripts/migrate >/dev/null
psql -X -q -h 127.0.0.1 -p "$pg_port" -U blog -d blog -f db/demo.sql >/dev/null

site=$work/site
mkdir -p "$site/cmd/app" "$site/internal"
cp -r web "$site/web"
cp -r internal/templates "$site/internal/templates"
app_port=$(free_port)
cat >"$site/.env" <<ENV
APP_PORT=$app_port
DB_HOST=127.0.0.1
DB_PORT=$pg_port
DB_NAME=blog
DB_USER=blog
DB_PASSWORD=$PGPASSWORD
DB_MAX_OPEN_CONNS=16
DB_MAX_IDLE_CONNS=16
BASIC_AUTH_USER=admin
BASIC_AUTH_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
STATIC_VERSION=1
ENV
chmod 600 "$site/.env"
ulimit -n "$(ulimit -Hn)"

start_app() {
  (cd "$site/cmd/app" && exec "$app_bin") 2>"$site/stderr.txt" >/dev/null </dev/null &
  app_pid=$!
  for _ in $(seq 1 200); do
    if curl -sS -o /dev/null "http://127.0.0.1:$app_port/" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "bench/flood: the server does not answer"; cat "$site/stderr.txt"; exit 1
}
stop_app() { kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=; }

echo "bench/flood: $(nproc) hardware threads, load average $(cut -d' ' -f1-3 /proc/loadavg); open files $(ulimit -n)"
start_app
/usr/bin/python3 bench/flood/flood.py "$app_port" "$app_pid" flood "$connections"
stop_app
start_app
/usr/bin/python3 bench/flood/flood.py "$app_port" "$app_pid" bodies "$bodies" 4194304
stop_app
