#!/usr/bin/env bash
# What readers get while someone holds a table lock: the real server (bin/app) on a private
# PostgreSQL with the demo blog and the settings of .env.example (a pool of 20), an
# ACCESS EXCLUSIVE lock on the article table held for BENCH_LOCK_SECONDS (default 30), and 50
# clients that ask for pages the cache does not hold, one request after the other, from the
# moment the lock is taken until a while after it is released. Prints, per status, how many
# answers came and how long they took, a timeline in 5 s steps, when the first page came
# after the lock ended, and the most file descriptors the server held. Starts and stops
# everything it starts; never fails on speed.
#
#   bench/dblock/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_LOCK_SECONDS, BENCH_LOCK_CLIENTS (default 50).
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/dblock/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
seconds=${BENCH_LOCK_SECONDS:-30}
clients=${BENCH_LOCK_CLIENTS:-50}
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/dblock: $app_bin is not built"; exit 1; }

bench_workdir dblock
start_pg -c max_connections=200 -c fsync=off
create_blog_db
psql_db -d blog -f db/demo.sql >/dev/null

make_site
# The settings of .env.example, the database's own filled in; the bounds keep their defaults.
sed -e "s/^APP_PORT=.*/APP_PORT=$app_port/" -e "s/^DB_PORT=.*/DB_PORT=$pg_port/" \
  -e "s/^DB_PASSWORD=.*/DB_PASSWORD=$PGPASSWORD/" .env.example >"$site/.env"
chmod 600 "$site/.env"
ulimit -n 8192 2>/dev/null || true
start_app dblock "$app_bin"

# Pages that the cache does not hold: every article page and tag page of the demo blog, and
# the main page; none is asked for before the lock, so each is cold until it is built.
paths=$(psql_db -d blog -tA -c "SELECT '/article/' || url FROM article WHERE is_active
  UNION ALL SELECT '/tag/' || url FROM tag UNION ALL SELECT '/'")

psql_db -d blog -c "BEGIN; LOCK TABLE article IN ACCESS EXCLUSIVE MODE;
  SELECT pg_sleep($seconds); COMMIT;" >/dev/null &
locker=$!
pids+=("$locker")
# The lock is taken before the clients start.
for _ in $(seq 1 100); do
  held=$(psql_db -d blog -tA -c "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation
    WHERE c.relname = 'article' AND l.mode = 'AccessExclusiveLock' AND l.granted")
  [ "$held" = "1" ] && break
  sleep 0.05
done
locked_at=$(date +%s.%N)
/usr/bin/python3 bench/dblock/clients.py --port "$app_port" --pid "$app_pid" --clients "$clients" \
  --lock-seconds "$seconds" --locked-at "$locked_at" --paths "$paths"
wait "$locker" 2>/dev/null || true
