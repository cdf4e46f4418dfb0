#!/usr/bin/env bash
# The real server (bin/app) against a PostgreSQL that stops answering: a private cluster on
# loopback frozen with SIGSTOP (its postmaster, then each of its processes, by their PIDs;
# SIGCONT to the same PIDs afterwards), the way a hung database host or a partition looks from
# the server's side: connections are taken into the listen queue and nothing answers.
#   1. 12 cold article pages at once on a pool of 4 while frozen for 20 s
#      (DB_STATEMENT_TIMEOUT=1): each request's time to its answer, and the statuses;
#   2. 3 s frozen under 8 clients asking for cold pages in a loop: the log lines and the error
#      mails the outage caused;
#   3. SIGTERM with 4 cold pages in flight on the frozen cluster (HTTP_DRAIN_SECONDS=1): the
#      seconds from the signal to the server's exit (given up at 60 s).
# Starts and stops everything it starts, removes its folder, prints figures, never fails on
# speed.
#
#   bench/stall/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/stall/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/stall: $app_bin is not built"; exit 1; }

bench_workdir stall
frozen=()
freeze() {
  local postmaster
  postmaster=$(head -1 "$work/pg/postmaster.pid")
  frozen=("$postmaster")
  kill -STOP "$postmaster"
  for pid in $(ps -o pid= --ppid "$postmaster"); do
    kill -STOP "$pid" && frozen+=("$pid")
  done
}
thaw() {
  for pid in "${frozen[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  frozen=()
}
trap 'thaw; _bench_cleanup' EXIT

start_pg -c fsync=off -c synchronous_commit=off
create_blog_db
psql_db -d blog -f db/demo.sql >/dev/null
article=$(psql_db -d blog -tA -c "SELECT url FROM article WHERE is_active LIMIT 1")
make_site
smtp_port=$(free_port)  # nobody listens: mail posted is counted by the queue, never sent
site_env 4 DB_STATEMENT_TIMEOUT=1 DB_CONNECT_TIMEOUT=1 DB_POOL_WAIT_TIMEOUT=2 PAGE_CACHE=off \
  HTTP_DRAIN_SECONDS=1 SMTP_HOST=127.0.0.1 "SMTP_PORT=$smtp_port" SMTP_USER=robot@quorvale.test \
  SMTP_PASSWORD=x ERRORS_EMAIL=errors@quorvale.test
start_app stall "$app_bin"
url="http://127.0.0.1:$app_port/article/$article"
curl -sS -o /dev/null "$url"
echo "bench/stall: $app_bin; load average $(cut -d" " -f1-3 /proc/loadavg)"

# 1. Requests in flight on a frozen database.
freeze
for i in $(seq 1 12); do
  curl -sS -o /dev/null -m 60 -w '%{http_code} %{time_total}\n' "$url" >"$work/one.$i" 2>/dev/null &
done
sleep 20
thaw
wait $(jobs -p | grep -v "^$app_pid\$") 2>/dev/null || true
sort -k2 -n "$work"/one.* | awk '{ n++; t[n] = $2; s[$1]++ } END {
  printf "1. 12 pages at once, frozen 20 s: answered after %.1f s (first) .. %.1f s (last); statuses", t[1], t[n];
  for (k in s) printf " %s x%d", k, s[k]; print "" }'

# 2. A 3 s outage under load: what it leaves in the log and the mail queue.
lines_before=$(wc -l <"$site/stderr.txt")
stop=$work/stop
for c in $(seq 1 8); do
  (while [ ! -e "$stop" ]; do curl -sS -o /dev/null -m 30 "$url" 2>/dev/null || true; done) &
done
sleep 1
freeze
sleep 3
thaw
sleep 6  # the requests held by the freeze end, and a few more after it
touch "$stop"
wait $(jobs -p | grep -v "^$app_pid\$") 2>/dev/null || true
lines=$(($(wc -l <"$site/stderr.txt") - lines_before))
mails=$(curl -sS -H "Authorization: Basic $auth" -H 'Accept: text/plain;version=0.0.4' \
  "http://127.0.0.1:$app_port/metrics" | awk '/^quorvale_error_mails_(sent|held_back|failed)_total / { n += $2 } END { print n + 0 }')
echo "2. 3 s frozen under 8 clients: $lines log line(s), $mails error mail(s) posted"

# 3. A graceful stop with requests in flight on the frozen database.
running() { [ -e "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat")" != Z ]; }
freeze
for i in $(seq 1 4); do curl -sS -o /dev/null -m 70 "$url" 2>/dev/null & done
sleep 0.5
start=$(date +%s.%N)
kill -TERM "$app_pid"
for _ in $(seq 1 600); do running "$app_pid" || break; sleep 0.1; done
end=$(date +%s.%N)
if running "$app_pid"; then
  echo "3. SIGTERM with 4 pages in flight, frozen: still running after 60 s (drain limit 1 s)"
else
  printf '3. SIGTERM with 4 pages in flight, frozen: exited %.1f s after the signal (drain limit 1 s)\n' "$(echo "$end - $start" | bc)"
fi
thaw
