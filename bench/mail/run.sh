#!/usr/bin/env bash
# Internal errors at 50 a second while the mail server never answers: how long the 500 page
# takes and how many file descriptors the server holds, with the error mail configured.
# The real server (bin/app) runs against a private PostgreSQL on loopback whose `article`
# table is renamed away, so every main-page request fails with the same internal error; the
# SMTP settings point at a listener (bench/mail/errors_load.py) that takes connections and
# never sends its greeting. Starts and stops everything it starts, prints figures and never
# fails on speed.
#
#   bench/mail/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_MAIL_RATE (errors a second, default 50), BENCH_MAIL_SECONDS (default 20).
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/mail/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
rate=${BENCH_MAIL_RATE:-50}
seconds=${BENCH_MAIL_SECONDS:-20}

app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/mail: $app_bin is not built"; exit 1; }

bench_workdir mail
start_pg -c fsync=off -c synchronous_commit=off
create_blog_db
psql_db -d blog -f db/demo.sql >/dev/null

# The server, laid out as in production: ROOT/cmd/app is the working directory.
make_site
smtp_port=$(free_port)
site_env 16 SMTP_HOST=127.0.0.1 "SMTP_PORT=$smtp_port" SMTP_USER=robot@quorvale.test \
  "SMTP_PASSWORD=$(random_text 24)" ERRORS_EMAIL=errors@quorvale.test
ulimit -n 8192 2>/dev/null || true
start_app mail "$app_bin"

psql_db -d blog -c 'ALTER TABLE article RENAME TO article_away'
echo "bench/mail: $rate internal errors/s for $seconds s (GET /, article table missing), mail server that never answers; $app_bin; load average $(cut -d" " -f1-3 /proc/loadavg)"
read -r n answered statuses p50 p90 p99 max fds_before fds_max fds_after smtp_all smtp_open < <(
  /usr/bin/python3 bench/mail/errors_load.py "$smtp_port" "$app_port" "$app_pid" "$rate" "$seconds" /)
psql_db -d blog -c 'ALTER TABLE article_away RENAME TO article'
printf '  requests %s, answered %s (%s)\n' "$n" "$answered" "$statuses"
printf '  500 page latency  p50 %s ms  p90 %s ms  p99 %s ms  max %s ms\n' "$p50" "$p90" "$p99" "$max"
printf '  server fds        before %s  max during %s  1 s after the last answer %s\n' "$fds_before" "$fds_max" "$fds_after"
printf '  SMTP connections  opened %s, still open at the end %s\n' "$smtp_all" "$smtp_open"
printf '  server log lines  %s\n' "$(wc -l <"$site/stderr.txt")"
grep -v "relation \"article\" does not exist" "$site/stderr.txt" | sed "s/^/  other log line: /" | head -5
