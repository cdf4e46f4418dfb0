#!/usr/bin/env bash
# Load figures of the real server (bin/app) against a private PostgreSQL on loopback:
#   1. cached main page and article page with wrk, against a throwaway nginx serving the very
#      bytes the server answered, alternating A B A B; the ratio of the means (ours / nginx);
#   2. cold article page: every page request misses the cache, against `pgbench -S` with the
#      same number of clients on the same PostgreSQL; the figure (page/s x 3) / pgbench TPS;
#   3. the server's VmRSS idle, with 1,000 keep-alive connections, and idle after the loads.
# Starts and stops everything it starts, removes its temporary folder, prints figures and
# never fails on speed.
#
#   bench/app/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_APP_SECONDS (length of each wrk/pgbench run, default 10),
#              BENCH_APP_POOL (the server's DB_MAX_OPEN_CONNS, default 64 = the clients).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
build=${1:?usage: bench/app/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
seconds=${BENCH_APP_SECONDS:-10}
pool=${BENCH_APP_POOL:-64}
clients=64
wrk_args=(-t4 -c$clients -d${seconds}s --latency)

app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/app: $app_bin is not built"; exit 1; }
command -v wrk >/dev/null || { echo "bench/app: wrk missing (scripts/setup installs it)"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "bench/app: nginx missing (scripts/setup installs nginx-light)"; exit 1; }
pg_bin=/usr/lib/postgresql/15/bin
[ -x "$pg_bin/pgbench" ] || { echo "bench/app: $pg_bin/pgbench missing"; exit 1; }

work=$(mktemp -d /tmp/quorvale-bench-app.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ./scripts/pg stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
random_text() { head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c "$1"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.1f MB", kb / 1024}'; }

wait_port() {
  for _ in $(seq 1 200); do
    if curl -sS -o /dev/null "http://127.0.0.1:$1/" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "bench/app: nothing answers on port $1"
  cat "$work"/site/stderr.txt "$work"/nginx/logs/*.log 2>/dev/null || true
  exit 1
}

# --- PostgreSQL: the schema, the demo blog and 64 tags of our own that the flushing edits
# rewrite with their own values (linked to no article, so no page shows them; the article
# page's tag query still scans them: 70 tag rows instead of 6). The cluster is
# throwaway: no fsync, so the edit's commit costs no disk flush.
pg_port=$(free_port)
# pg_stat_statements counts the queries the server makes; it is switched off for pgbench's
# database, so the reference figure pays nothing for it.
./scripts/pg start "$work/pg" "$pg_port" -c max_connections=200 -c fsync=off \
  -c synchronous_commit=off -c full_page_writes=off \
  -c shared_preload_libraries=pg_stat_statements >/dev/null
pg_password=$(cat "$work/pg.password")
export PGPASSWORD=$pg_password
psql_db() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U blog "$@"; }
psql_db -d postgres -c 'CREATE DATABASE blog' -c 'CREATE DATABASE pgbench'
psql_db -d blog -f db/schema.sql -c 'CREATE EXTENSION pg_stat_statements'
psql_db -d postgres -c "ALTER DATABASE pgbench SET pg_stat_statements.track = 'none'"
psql_db -d blog -f db/demo.sql >/dev/null
psql_db -d blog -c "INSERT INTO tag (tag, url)
  SELECT 'bench-' || n, 'bench-flush-' || n FROM generate_series(0, 63) AS n ORDER BY n"
flush_tag_id=$(psql_db -d blog -tA -c "SELECT id FROM tag WHERE url = 'bench-flush-0'")
article_url=$(psql_db -d blog -tA -c \
  "SELECT url FROM article WHERE is_active ORDER BY publish_time DESC LIMIT 1")
"$pg_bin/pgbench" -i -q -s 1 -h 127.0.0.1 -p "$pg_port" -U blog pgbench >"$work/pgbench-init.log" 2>&1 ||
  { cat "$work/pgbench-init.log"; exit 1; }

# --- The server, from a site folder laid out as in production: ROOT/cmd/app is the working
# directory, ROOT/.env, ROOT/web and ROOT/internal/templates are found from there.
site=$work/site
mkdir -p "$site/cmd/app" "$site/internal"
cp -r web "$site/web"
cp -r internal/templates "$site/internal/templates"
app_port=$(free_port)
admin_user=admin
admin_password=$(random_text 24)
cat >"$site/.env" <<ENV
APP_PORT=$app_port
DB_HOST=127.0.0.1
DB_PORT=$pg_port
DB_NAME=blog
DB_USER=blog
DB_PASSWORD=$pg_password
DB_MAX_OPEN_CONNS=$pool
DB_MAX_IDLE_CONNS=$pool
DB_MAX_CONN_LIFETIME=300
DB_MAX_IDLE_CONN_LIFETIME=60
CORS_ALLOW_ORIGING=http://127.0.0.1:$app_port
CORS_ALLOW_METHODS=GET,HEAD
JWT_SECRET_KEY=$(random_text 32)
JWT_LIFETIME=3600
BASIC_AUTH_USER=$admin_user
BASIC_AUTH_PASSWORD=$admin_password
STATIC_VERSION=1
ENV
chmod 600 "$site/.env"
ulimit -n 8192 2>/dev/null || true
(cd "$site/cmd/app" && exec "$app_bin") 2>"$site/stderr.txt" >/dev/null </dev/null &
app_pid=$!
pids+=("$app_pid")
for _ in $(seq 1 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$app_port") 2>/dev/null; then break; fi
  kill -0 "$app_pid" 2>/dev/null || { echo "bench/app: the server exited:"; cat "$site/stderr.txt"; exit 1; }
  sleep 0.05
done
sleep 0.5
idle_start_kb=$(rss_kb "$app_pid")

# --- The saved pages: the first request fills the cache, the second is a cache hit and must
# give the same bytes; nginx serves exactly those bytes.
www=$work/www
mkdir -p "$www"
fetch() { curl -sS -f -o "$2" "http://127.0.0.1:$app_port$1" || { echo "bench/app: GET $1 failed"; cat "$site/stderr.txt"; exit 1; }; }
fetch / "$www/main.html"
fetch "/article/$article_url" "$www/article.html"
fetch / "$work/main.again"
fetch "/article/$article_url" "$work/article.again"
cmp -s "$www/main.html" "$work/main.again" || echo "bench/app: note: the main page changed between two requests"
cmp -s "$www/article.html" "$work/article.again" || echo "bench/app: note: the article page changed between two requests"
idle_warm_kb=$(rss_kb "$app_pid")

nginx_port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
master_process on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  types { text/html html; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/start.log" &
pids+=($!)
wait_port "$nginx_port"
cmp -s "$www/main.html" <(curl -sS "http://127.0.0.1:$nginx_port/main.html") ||
  { echo "bench/app: nginx answers other bytes"; exit 1; }

echo "bench/app: $(nproc) hardware threads (load average $(cut -d" " -f1-3 /proc/loadavg)); server pool $pool connections; PostgreSQL $("$pg_bin/postgres" -V | awk '{print $3}') (fsync off); nginx $("$nginx_bin" -v 2>&1 | sed 's/.*\///')"

# --- 3 (first, on a fresh server). RSS idle and with 1,000 keep-alive connections.
read -r ka_before ka_held ka_again ka_status < <(/usr/bin/python3 bench/app/keepalive.py "$app_port" "$app_pid" 1000 /)
echo "bench/app: RSS (VmRSS of bin/app)"
printf '  idle, just started                 %10s   goal <= 20 MB\n' "$(mb "$idle_start_kb")"
printf '  idle, both pages cached            %10s\n' "$(mb "$idle_warm_kb")"
printf '  1,000 keep-alive connections open  %10s   goal <= 64 MB   (%s; %s after a second request on each)\n' \
  "$(mb "$ka_held")" "$ka_status" "$(mb "$ka_again")"

# Runs wrk once; prints "req/s p50 p99 non2xx socket-errors".
measure() {
  local out
  out=$(wrk "${wrk_args[@]}" "$@")
  local rps p50 p99 bad errs
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
  errs=$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  echo "$rps $p50 $p99 ${bad:-0} ${errs:-0}"
}
notes() { [ "$1" = 0 ] && [ "$2" = 0 ] || printf '  (%s non-2xx/3xx, %s socket errors)' "$1" "$2"; }

# --- 1. Cached pages against nginx.
cached() {
  local label=$1 path=$2 file=$3 bytes
  bytes=$(stat -c %s "$www/$file")
  echo "bench/app: cached $label (GET $path, $bytes bytes), wrk ${wrk_args[*]}; A = bin/app, B = nginx, same bytes"
  local ours=() theirs=() rps p50 p99 bad errs
  for round in 1 2; do
    read -r rps p50 p99 bad errs < <(measure "http://127.0.0.1:$app_port$path")
    printf '  round %d A bin/app  %10s req/s  p50 %8s  p99 %8s%s\n' "$round" "$rps" "$p50" "$p99" "$(notes "$bad" "$errs")"
    ours+=("$rps")
    read -r rps p50 p99 bad errs < <(measure "http://127.0.0.1:$nginx_port/$file")
    printf '  round %d B nginx    %10s req/s  p50 %8s  p99 %8s%s\n' "$round" "$rps" "$p50" "$p99" "$(notes "$bad" "$errs")"
    theirs+=("$rps")
  done
  /usr/bin/python3 - "${ours[@]}" "${theirs[@]}" <<'PY'
import sys
v = [float(x) for x in sys.argv[1:]]
a, b = v[:len(v)//2], v[len(v)//2:]
ma, mb = sum(a)/len(a), sum(b)/len(b)
print(f"  mean A {ma:,.0f} req/s, mean B {mb:,.0f} req/s, ratio A/B {ma/mb:.2f}   goal >= 1.0")
PY
}
cached "main page" / main.html
cached "article page" "/article/$article_url" article.html

# --- 2. Cold article page. The only way to empty the cache is an administrator's write, so
# every connection sends pipelined pairs "POST a tag edit (flushes everything), GET the
# article": the GET comes right after the flush on its own connection and misses. The edit
# alone is measured the same way; the page's share is the difference of the times per pair:
#   page/s = 1 / (1/pairs_per_s - 1/edits_per_s)
# pg_stat_statements shows what the GETs did: every miss reads the article by its URL once.
auth=$(printf '%s:%s' "$admin_user" "$admin_password" | base64 -w0)
edit_path=/admin/tag/edit/$flush_tag_id
status_of() { curl -sS -o /dev/null -w '%{http_code}' "$@"; }
code=$(status_of -u "$admin_user:$admin_password" -d 'tag=bench-0&url=bench-flush-0' "http://127.0.0.1:$app_port$edit_path")
[ "$code" = 303 ] || [ "$code" = 302 ] || { echo "bench/app: the flushing edit answers $code"; cat "$site/stderr.txt"; exit 1; }
blog_stats="FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE datname = 'blog')
  AND query NOT LIKE '%pg_stat_statements%'"
stats_reset() { psql_db -d blog -tA -c 'SELECT pg_stat_statements_reset()' >/dev/null; }
# Prints "calls of the tag update (one per edit), of the article-by-URL query (one per miss),
# of every query, their mean execution in ms".
stats_read() {
  psql_db -d blog -tA -F ' ' -c "SELECT
      coalesce(sum(calls) FILTER (WHERE query LIKE 'UPDATE tag %'), 0),
      coalesce(sum(calls) FILTER (WHERE query LIKE '%FROM article WHERE url = \$1%'), 0),
      coalesce(sum(calls), 0),
      coalesce(round((sum(total_exec_time) / greatest(sum(calls), 1))::numeric, 4), 0) $blog_stats"
}
# One line per query of the last run (BENCH_APP_QUERIES=1).
stats_lines() {
  [ -n "${BENCH_APP_QUERIES:-}" ] || return 0
  psql_db -d blog -tA -F '|' -c "SELECT calls, round(mean_exec_time::numeric, 4),
      left(regexp_replace(query, '\s+', ' ', 'g'), 100) $blog_stats ORDER BY calls DESC" |
    awk -F'|' '{printf "      %9d calls %8s ms  %s\n", $1, $2, $3}'
}

echo "bench/app: cold article page, wrk ${wrk_args[*]} with pipelined pairs (POST /admin/tag/edit/ID of 64 tags, GET /article/$article_url)"
stats_reset
read -r pair_rps p50 p99 bad errs < <(measure -s bench/app/flush_then_get.lua "http://127.0.0.1:$app_port/" -- "$flush_tag_id" "/article/$article_url" "$auth")
read -r pair_edits pair_by_url pair_calls pair_mean < <(stats_read)
printf '  edit + page pairs  %10s responses/s  p50 %8s  p99 %8s%s\n' "$pair_rps" "$p50" "$p99" "$(notes "$bad" "$errs")"
stats_lines
stats_reset
read -r edit_rps p50 p99 bad errs < <(measure -s bench/app/flush_then_get.lua "http://127.0.0.1:$app_port/" -- "$flush_tag_id" "" "$auth" edit-only)
read -r edit_edits _ edit_calls _ < <(stats_read)
printf '  edit alone         %10s responses/s  p50 %8s  p99 %8s%s\n' "$edit_rps" "$p50" "$p99" "$(notes "$bad" "$errs")"
stats_lines

# pgbench: the reference (-S, its default simple protocol), the same with prepared statements,
# and the article page's own three queries as a pgbench script (prepared, as the server's
# pool sends them): the database's ceiling for cold pages, whatever the server does.
pgbench_run() {
  local out
  out=$(PGOPTIONS='-c pg_stat_statements.track=none' "$pg_bin/pgbench" -n -c $clients -j 4 -T "$seconds" \
    -h 127.0.0.1 -p "$pg_port" -U blog "$@" 2>&1)
  awk '/^tps = / {t = $3} /^latency average/ {l = $4 " " $5} END {print t, l}' <<<"$out"
}
cat >"$work/page.sql" <<SQL
SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active FROM article WHERE url = '$article_url' LIMIT 1;
SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND at.article_id IN (SELECT id FROM article WHERE is_active = true) GROUP BY t.id;
SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = true ORDER BY publish_time DESC;
SQL
read -r tps lat unit < <(pgbench_run -S pgbench)
printf '  pgbench -S -c %d -j 4 -T %s             %10.0f TPS  latency average %s %s\n' "$clients" "$seconds" "$tps" "$lat" "$unit"
read -r tps_prepared lat unit < <(pgbench_run -S -M prepared pgbench)
printf '  pgbench -S -M prepared                   %10.0f TPS  latency average %s %s\n' "$tps_prepared" "$lat" "$unit"
read -r tps_page lat unit < <(pgbench_run -f "$work/page.sql" -M prepared blog)
printf '  pgbench, the page'"'"'s 3 queries, prepared  %10.0f TPS  latency average %s %s\n' "$tps_page" "$lat" "$unit"

/usr/bin/python3 - "$pair_rps" "$edit_rps" "$tps" "$pair_edits" "$pair_by_url" "$pair_calls" "$edit_edits" "$edit_calls" "$pair_mean" "$tps_prepared" "$tps_page" <<'PY'
import sys
pair_rps, edit_rps, tps = (float(x) for x in sys.argv[1:4])
pair_edits, by_url, pair_calls, edit_edits, edit_calls = (max(int(x), 1) for x in sys.argv[4:9])
pair_mean, tps_prepared, tps_page = (float(x) for x in sys.argv[9:12])
pairs = pair_rps / 2
page = 1 / (1 / pairs - 1 / edit_rps)
# Each pair makes one tag update, so the updates count the pairs (and the edits).
print(f"  queries: {edit_calls / edit_edits:.2f} per edit; {pair_calls / pair_edits:.2f} per pair, "
      f"{by_url / pair_edits:.3f} article reads per GET (1 = every GET missed); "
      f"{pair_mean * 1000:.0f} us mean execution in the pair run")
print(f"  page share: 1/({pairs:,.0f}/s pairs) - 1/({edit_rps:,.0f}/s edits) -> {page:,.0f} cold pages/s")
print(f"  (page/s x 3) / pgbench TPS = ({page:,.0f} x 3) / {tps:,.0f} = {page * 3 / tps:.2f}   goal >= 0.8")
print(f"    the same against -M prepared: {page * 3 / tps_prepared:.2f}; the database's ceiling "
      f"(page queries by pgbench x 3 / -S): {tps_page * 3 / tps:.2f}; "
      f"cold pages / page queries by pgbench: {page / tps_page:.2f}")
PY

printf '  RSS idle after the loads            %10s\n' "$(mb "$(rss_kb "$app_pid")")"
