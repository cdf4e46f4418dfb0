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
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/flood/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/flood: $app_bin is not built"; exit 1; }
connections=${BENCH_FLOOD_CONNECTIONS:-10050}
bodies=${BENCH_FLOOD_BODIES:-500}

bench_workdir flood
start_pg -c fsync=off -c synchronous_commit=off
create_blog_db
psql_db -d blog -f db/demo.sql >/dev/null

make_site
site_env 16
ulimit -n "$(ulimit -Hn)"

echo "bench/flood: $(nproc) hardware threads, load average $(cut -d' ' -f1-3 /proc/loadavg); open files $(ulimit -n)"
start_app flood "$app_bin"
/usr/bin/python3 bench/flood/flood.py "$app_port" "$app_pid" flood "$connections"
stop_app
start_app flood "$app_bin"
/usr/bin/python3 bench/flood/flood.py "$app_port" "$app_pid" bodies "$bodies" 4194304
stop_app
