#!/usr/bin/env bash
# The search's and the administration list's bounds, on generated blogs (bench/search/blog.sql:
# bodies of about 14 KB, 3 of 50 tags each), the server held to 4 cores and PostgreSQL to 4
# others when the machine has them:
#   1. the administration list at 10,000 articles: one client, the time of GET /admin;
#   2. a search for the 20 most common words of a 2,000-article blog: one client, every search
#      made anew (PAGE_CACHE=off also keeps no search answers), and the same with answers kept;
#   3. 30 connections looping that search while /readyz is asked every 0.3 s and one client
#      reads 1,000 article pages, each built anew: the failed readiness checks, the article
#      pages' p99, and what the 30 got (answers/s, statuses); with the settings as they come
#      (answers to the repeated query kept) and with PAGE_CACHE=off (every search made anew).
# Prints each measurement, then the goal rows as "| figure | measured | goal |". Starts and
# stops everything it starts, removes its temporary folder, never fails on speed.
#
#   bench/search/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_SEARCH_SECONDS (each load, default 10).
#
# For a figure of an older version: copy bench/search into that version's tree and run it
# there with that tree's build, so that its own templates and migrations are used.
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/search/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
seconds=${BENCH_SEARCH_SECONDS:-10}
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/search: $app_bin is not built"; exit 1; }
for tool in wrk taskset curl; do
  command -v "$tool" >/dev/null || { echo "bench/search: $tool missing (scripts/setup installs it)"; exit 1; }
done

# The server on the first 4 cores, PostgreSQL on the next 4, the load on the rest; no pinning
# on a machine with fewer than 12.
read -r -a cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
cpu_list() { local IFS=,; echo "$*"; }
server_cpus="" pg_cpus="" load=()
if [ "${#cpus[@]}" -ge 12 ]; then
  server_cpus=$(cpu_list "${cpus[@]:0:4}")
  pg_cpus=$(cpu_list "${cpus[@]:4:4}")
  load=(taskset -c "$(cpu_list "${cpus[@]:8}")")
fi

bench_workdir search
pg_pin=()
[ -n "$pg_cpus" ] && pg_pin=(-cpus "$pg_cpus")
start_pg "${pg_pin[@]}" -c max_connections=200 -c fsync=off -c synchronous_commit=off \
  -c full_page_writes=off -c shared_buffers=512MB
# blog: 10,000 generated articles for the administration list; search: 2,000 for the search.
create_blog_db
psql_db -d blog -f db/demo.sql >/dev/null
psql_db -d blog -v count=10000 -f bench/search/blog.sql >/dev/null
psql_db -d postgres -c 'CREATE DATABASE search'
PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=search ./scripts/migrate >/dev/null
psql_db -d search -f db/demo.sql >/dev/null
psql_db -d search -v count=2000 -f bench/search/blog.sql >/dev/null

# The 20 words that the most articles of the search blog hold (stop words left out, as the
# search leaves them out), most common first.
words=$(psql_db -d search -tA -c "SELECT string_agg(w, ' ' ORDER BY n DESC, w) FROM (
  SELECT w, count(DISTINCT id) AS n FROM article,
    regexp_split_to_table(lower(regexp_replace(text, '<[^>]*>', ' ', 'g')), '[^а-яёa-z0-9]+') AS w
  WHERE is_active AND w <> '' AND to_tsvector('russian', w) <> ''::tsvector
  GROUP BY w ORDER BY n DESC, w LIMIT 20) AS s")
search_path="/search?q=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$words")"
article_url=$(psql_db -d search -tA -c "SELECT url FROM article WHERE url LIKE 'gen-%' ORDER BY id LIMIT 1")

make_site
# A pool of 64 as in the other load benchmarks; the settings that vary are appended per run.
site_env 64 DB_MAX_CONN_LIFETIME=300 DB_MAX_IDLE_CONN_LIFETIME=60
base_env=$(cat "$site/.env")
# Starts the server on database $1 with more settings lines after it.
serve() {
  local db=$1
  shift
  [ -z "${app_pid:-}" ] || stop_app
  { sed "s/^DB_NAME=.*/DB_NAME=$db/" <<<"$base_env"; printf '%s\n' "$@"; } >"$site/.env"
  start_app search "$app_bin" "$server_cpus"
}

# wrk on the load cores; prints "requests/s p50-ms p99-ms non-2xx-3xx socket-errors".
measure() {
  local threads=$1 conns=$2 out
  shift 2
  out=$("${load[@]}" wrk -t"$threads" -c"$conns" -d"$seconds"s --latency "$@")
  awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^Requests\/sec:/ {r = $2} $1 == "50%" {m = ms($2)} $1 == "99%" {p = ms($2)}
    /Non-2xx or 3xx responses:/ {b = $NF} /Socket errors:/ {gsub(",", ""); e = $4 + $6 + $8 + $10}
    END {printf "%s %.2f %.2f %d %d\n", r, m, p, b, e}' <<<"$out"
}

echo "bench/search: server $app_bin on cores ${server_cpus:-any}, PostgreSQL on ${pg_cpus:-any}; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# --- 1. The administration list at 10,000 articles.
serve blog
admin_bytes=$(curl -sS -o /dev/null -w '%{size_download}' -H "Authorization: Basic $auth" "http://127.0.0.1:$app_port/admin")
read -r rps admin_p50 admin_p99 bad errs < <(measure 1 1 -H "Authorization: Basic $auth" "http://127.0.0.1:$app_port/admin")
echo "bench/search: GET /admin at $(psql_db -d blog -tA -c 'SELECT count(*) FROM article') articles ($admin_bytes bytes): p50 $admin_p50 ms, p99 $admin_p99 ms, $rps pages/s (one client)"

# --- 2. The search for the 20 most common words, made anew every time, then with answers kept.
serve search PAGE_CACHE=off
found=$(curl -sS "http://127.0.0.1:$app_port$search_path" | grep -o 'Найдено статей: [0-9]*' || echo 'Найдено статей: ?')
echo "bench/search: searching $(psql_db -d search -tA -c 'SELECT count(*) FROM article WHERE is_active') published articles for \"$words\" ($found)"
read -r rps search_p50 search_p99 bad errs < <(measure 1 1 "http://127.0.0.1:$app_port$search_path")
echo "  made anew (PAGE_CACHE=off): p50 $search_p50 ms, p99 $search_p99 ms, $rps searches/s (one client)"

# --- 3. 30 hostile search connections looping the search, while /readyz is asked every 0.3 s
# and one client reads 1,000 article pages one after another, each read once (so each is built
# anew: with the page cache on it has not been read before, with it off nothing is kept). Run
# with the settings as they come (answers to the repeated query kept) and with PAGE_CACHE=off
# (every search made anew). Prints "readyz-failed readyz-checks article-p50 article-p99".
hostile() {
  local name=$1 label=$2
  local stop=$work/stop-$name readyz=$work/readyz-$name.txt out=$work/hostile-$name.txt
  rm -f "$stop"
  (
    while [ ! -e "$stop" ]; do
      curl -sS -o /dev/null -m 2 -w '%{http_code}\n' "http://127.0.0.1:$app_port/readyz" || echo 000
      sleep 0.3
    done
  ) >"$readyz" &
  local ready_pid=$!
  "${load[@]}" wrk -t4 -c30 -d600s "http://127.0.0.1:$app_port$search_path" >"$out" &
  local wrk_pid=$!
  pids+=("$ready_pid" "$wrk_pid")
  sleep 1  # the load running
  local p50 p99 count failures
  read -r p50 p99 count failures < <(/usr/bin/python3 bench/search/articles.py "$app_port" "${article_paths[@]}")
  touch "$stop"
  kill -INT "$wrk_pid" 2>/dev/null || true
  wait "$wrk_pid" "$ready_pid" 2>/dev/null || true
  local rps bad checks failed
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' "$out")
  checks=$(wc -l <"$readyz")
  failed=$(grep -vc '^200$' "$readyz" || true)
  echo "  $label: 30 connections looping the search: ${rps:-?} answers/s (${bad:-0} not 2xx/3xx)" >&2
  echo "  $label: /readyz failed $failed of $checks checks; $count article pages built anew (${failures} failed): p50 $p50 ms, p99 $p99 ms" >&2
  echo "$failed $checks $p50 $p99"
}
mapfile -t article_paths < <(psql_db -d search -tA -c "SELECT '/article/' || url FROM article WHERE url LIKE 'gen-%' ORDER BY id LIMIT 1000")
serve search
read -r kept_failed kept_checks kept_p50 kept_p99 < <(hostile kept "answers kept")
read -r rps kept_search_p50 kept_search_p99 bad errs < <(measure 1 1 "http://127.0.0.1:$app_port$search_path")
echo "  with answers kept (PAGE_CACHE=on): p50 $kept_search_p50 ms, p99 $kept_search_p99 ms, $rps searches/s (one client)"
serve search PAGE_CACHE=off
read -r off_failed off_checks off_p50 off_p99 < <(hostile off "nothing kept (PAGE_CACHE=off)")
stop_app

echo "bench/search: the goal rows"
echo "| figure | measured | goal |"
echo "|---|---|---|"
echo "| admin list at 10,000 articles (p50) | $admin_p50 ms | <= 10 ms |"
echo "| 20-common-word search at 2,000 articles (p50, made anew) | $search_p50 ms | <= 50 ms |"
echo "| 30 hostile search connections: /readyz failures; uncached article p99 | $kept_failed of $kept_checks; $kept_p99 ms | 0; <= 20 ms |"
echo "| (the same with nothing kept, PAGE_CACHE=off: every search made anew) | $off_failed of $off_checks; $off_p99 ms | (0; <= 20 ms) |"
