#!/usr/bin/env bash
# Load figures of the real server (bin/app) against a private PostgreSQL on loopback:
#   1. cached main page and article page with wrk, against a throwaway nginx serving the very
#      bytes the server answered, alternating A B A B; the ratio of the means (ours / nginx);
#   2. cold article page: every page request misses the cache (see section 2 for how), against
#      `pgbench -S` with the same number of clients on the same PostgreSQL; the figure
#      (page/s x 3) / pgbench TPS, and pgbench sending the page's own queries as the ceiling;
#   3. the server's VmRSS idle, with 1,000 keep-alive connections, and idle after the loads;
#   4. the cached main page compressed (Accept-Encoding: br, gzip) against nginx serving the
#      server's own compressed bytes with gzip_static (nginx-light has no brotli: it answers
#      gzip), and the same with gzip alone, so that both send the very same bytes;
#   5. search: a query over 10,000 published articles, in PostgreSQL (EXPLAIN ANALYZE) and
#      through the server (one client for the time of a query, 64 for the rate).
# Beside every rate it prints the CPU time per request of the processes involved (from /proc):
# on a shared machine the rates swing with the other load, the CPU per request much less.
# Starts and stops everything it starts, removes its temporary folder, prints figures and
# never fails on speed.
#
#   bench/app/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_APP_SECONDS (length of each wrk/pgbench run, default 10; the cold rounds
#              take half), BENCH_APP_POOL (the server's DB_MAX_OPEN_CONNS, default 64 = the
#              clients), BENCH_APP_QUERIES=1 (list the queries of the check run).
set -euo pipefail
source "$(dirname "$0")/../lib/nginx.sh"
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
build=${1:?usage: bench/app/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
seconds=${BENCH_APP_SECONDS:-10}
pool=${BENCH_APP_POOL:-64}
clients=64
wrk_args=(-t4 -c$clients -d${seconds}s --latency)
half=$(( (seconds + 1) / 2 ))

app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/app: $app_bin is not built"; exit 1; }
command -v wrk >/dev/null || { echo "bench/app: wrk missing (scripts/setup installs it)"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "bench/app: nginx missing (scripts/setup installs nginx-light)"; exit 1; }
pg_bin=/usr/lib/postgresql/15/bin
[ -x "$pg_bin/pgbench" ] || { echo "bench/app: $pg_bin/pgbench missing"; exit 1; }

bench_workdir app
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
# pg_stat_statements counts the queries the server makes in one short run of its own; it is
# switched off (track = none) for every timed run.
demo_pg "" -c shared_preload_libraries=pg_stat_statements
psql_db -d blog -c 'CREATE EXTENSION pg_stat_statements'
track_statements() {
  psql_db -d postgres -tA -c "ALTER SYSTEM SET pg_stat_statements.track = '$1'" -c 'SELECT pg_reload_conf()' >/dev/null
  sleep 0.3  # the backends take the new setting before their next statement
}
track_statements none

# --- The server, from a site folder laid out as in production: ROOT/cmd/app is the working
# directory, ROOT/.env, ROOT/web and ROOT/internal/templates are found from there.
demo_site "$pool"
admin_user=admin
ulimit -n 8192 2>/dev/null || true
start_app app "$app_bin"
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
start_nginx "$work" "$www" "$nginx_port"
pids+=("$nginx_pid")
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

# CPU time, besides the rates: the machine may be shared, and the CPU a request costs moves
# far less with other load than the requests per second do. /proc counts in clock ticks.
tick_us=$((1000000 / $(getconf CLK_TCK)))
pg_pid=$(head -n 1 "$work/pg/postmaster.pid")
cpu_ticks() { /usr/bin/python3 bench/app/cpu_ticks.py "$@"; }

# Runs wrk once; prints "req/s p50 p99 non2xx socket-errors requests" and then the CPU ticks
# that each process of the array cpu_of (cpu_ticks.py's arguments) used meanwhile.
measure() {
  local out before after
  read -r -a before < <(cpu_ticks "${cpu_of[@]}")
  out=$(wrk -t4 -c$clients -d"${run_seconds:-$seconds}"s --latency "$@")
  read -r -a after < <(cpu_ticks "${cpu_of[@]}")
  local rps p50 p99 bad errs n i used=()
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
  errs=$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  n=$(awk '/ requests in / {print $1}' <<<"$out")
  for i in "${!before[@]}"; do used+=($((after[i] - before[i]))); done
  echo "$rps $p50 $p99 ${bad:-0} ${errs:-0} ${n:-0} ${used[*]}"
}
notes() { [ "$1" = 0 ] && [ "$2" = 0 ] || printf '  (%s non-2xx/3xx, %s socket errors)' "$1" "$2"; }
per() { awk -v t="$1" -v n="$2" -v us="$tick_us" 'BEGIN {printf "%.1f", (n > 0 ? t * us / n : 0)}'; }

# --- 1. Cached pages against nginx.
cached() {
  local label=$1 path=$2 file=$3 bytes
  bytes=$(stat -c %s "$www/$file")
  echo "bench/app: cached $label (GET $path, $bytes bytes), wrk ${wrk_args[*]}; A = bin/app, B = nginx, same bytes; load average $(cut -d" " -f1 /proc/loadavg)"
  local ours=() theirs=() rps p50 p99 bad errs n ticks cpu
  for round in 1 2; do
    cpu_of=("$app_pid")
    read -r rps p50 p99 bad errs n ticks < <(measure "http://127.0.0.1:$app_port$path")
    cpu=$(per "$ticks" "$n")
    printf '  round %d A bin/app  %10s req/s  p50 %8s  p99 %8s  CPU %6s us/req%s\n' "$round" "$rps" "$p50" "$p99" "$cpu" "$(notes "$bad" "$errs")"
    ours+=("$rps:$cpu")
    cpu_of=("tree:$nginx_pid")
    read -r rps p50 p99 bad errs n ticks < <(measure "http://127.0.0.1:$nginx_port/$file")
    cpu=$(per "$ticks" "$n")
    printf '  round %d B nginx    %10s req/s  p50 %8s  p99 %8s  CPU %6s us/req%s\n' "$round" "$rps" "$p50" "$p99" "$cpu" "$(notes "$bad" "$errs")"
    theirs+=("$rps:$cpu")
  done
  /usr/bin/python3 - "${ours[@]}" "${theirs[@]}" <<'PY'
import sys
v = [tuple(float(y) if y else 0.0 for y in x.split(":")) for x in sys.argv[1:]]
a, b = v[:len(v)//2], v[len(v)//2:]
ma, mb = sum(x[0] for x in a)/len(a), sum(x[0] for x in b)/len(b)
ca, cb = sum(x[1] for x in a)/len(a), sum(x[1] for x in b)/len(b)
d = lambda x, y: x / y if y else 0.0
rounds = ", ".join(f"{d(x[0], y[0]):.2f}" for x, y in zip(a, b))
print(f"  mean A {ma:,.0f} req/s, mean B {mb:,.0f} req/s, ratio A/B {d(ma, mb):.2f}   goal >= 1.0"
      f"   (round by round {rounds})")
print(f"  CPU per request: A {ca:.1f} us, B {cb:.1f} us; B/A {d(cb, ca):.2f} (above 1: A spends less than nginx)")
PY
}
cached "main page" / main.html
cached "article page" "/article/$article_url" article.html

# --- 4. The cached main page compressed. nginx serves main.html.gz (the server's own gzip
# bytes) with gzip_static; the server answers "br, gzip" with its kept brotli bytes and
# "gzip" with the very bytes nginx sends.
wwwz=$work/wwwz
mkdir -p "$wwwz"
curl -sS -f -H 'Accept-Encoding: gzip' -o "$wwwz/main.html.gz" "http://127.0.0.1:$app_port/"
curl -sS -f -H 'Accept-Encoding: br, gzip' -o "$work/main.br" "http://127.0.0.1:$app_port/"
cp "$www/main.html" "$wwwz/main.html"
touch -r "$wwwz/main.html" "$wwwz/main.html.gz"
nginxz_port=$(free_port)
saved_nginx_pid=$nginx_pid
start_nginx "$work/z" "$wwwz" "$nginxz_port" "gzip_static on;"
pids+=("$nginx_pid")
nginxz_pid=$nginx_pid
nginx_pid=$saved_nginx_pid
wait_port "$nginxz_port"
nginx_coding=$(curl -sS -o /dev/null -D - -H 'Accept-Encoding: br, gzip' "http://127.0.0.1:$nginxz_port/main.html" | tr -d '\r' | awk -F': ' 'tolower($1) == "content-encoding" {print $2}')
compressed() {
  local label=$1 accept=$2
  echo "bench/app: cached main page, Accept-Encoding: $accept ($label); A = bin/app, B = nginx gzip_static (answers ${nginx_coding:-identity}); load average $(cut -d" " -f1 /proc/loadavg)"
  local ours=() theirs=() rps p50 p99 bad errs n ticks cpu
  for round in 1 2; do
    cpu_of=("$app_pid")
    read -r rps p50 p99 bad errs n ticks < <(measure -H "Accept-Encoding: $accept" "http://127.0.0.1:$app_port/")
    cpu=$(per "$ticks" "$n")
    printf '  round %d A bin/app  %10s req/s  p50 %8s  p99 %8s  CPU %6s us/req%s\n' "$round" "$rps" "$p50" "$p99" "$cpu" "$(notes "$bad" "$errs")"
    ours+=("$rps:$cpu")
    cpu_of=("tree:$nginxz_pid")
    read -r rps p50 p99 bad errs n ticks < <(measure -H "Accept-Encoding: $accept" "http://127.0.0.1:$nginxz_port/main.html")
    cpu=$(per "$ticks" "$n")
    printf '  round %d B nginx    %10s req/s  p50 %8s  p99 %8s  CPU %6s us/req%s\n' "$round" "$rps" "$p50" "$p99" "$cpu" "$(notes "$bad" "$errs")"
    theirs+=("$rps:$cpu")
  done
  /usr/bin/python3 - "${ours[@]}" "${theirs[@]}" <<'PY'
import sys
v = [tuple(float(y) if y else 0.0 for y in x.split(":")) for x in sys.argv[1:]]
a, b = v[:len(v)//2], v[len(v)//2:]
ma, mb = sum(x[0] for x in a)/len(a), sum(x[0] for x in b)/len(b)
d = lambda x, y: x / y if y else 0.0
print(f"  mean A {ma:,.0f} req/s, mean B {mb:,.0f} req/s, ratio A/B {d(ma, mb):.2f}   goal >= 1.0")
PY
}
echo "bench/app: main page $(stat -c %s "$www/main.html") bytes; brotli (kept) $(stat -c %s "$work/main.br") bytes; gzip (kept) $(stat -c %s "$wwwz/main.html.gz") bytes"
compressed "brotli against gzip" "br, gzip"
compressed "the same gzip bytes" "gzip"

# --- 2. Cold article page. The only way to empty the cache is an administrator's write, so
# every connection sends pipelined pairs "POST a tag edit (flushes everything), GET the
# article": the GET comes right after the flush on its own connection and misses. The edit
# alone is measured the same way; the page's share is the difference of the times per pair:
#   page/s = 1 / (1/pairs_per_s - 1/edits_per_s)
# and the same difference of CPU per pair and per edit gives the CPU of a cold page.
# pg_stat_statements shows what the GETs did: every miss reads the article by its URL once.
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

echo "bench/app: cold article page (load average $(cut -d" " -f1 /proc/loadavg)), wrk -t4 -c$clients -d${half}s --latency with pipelined pairs (POST /admin/tag/edit/ID of 64 tags, GET /article/$article_url)"
# Two rounds of each, alternating, half as long as the other runs. Sums over the rounds:
# pairs (half the responses) or edits, server and PostgreSQL CPU ticks.
cpu_of=("$app_pid" "tree:$pg_pid")
pair_list=() edit_list=() pairs_n=0 pair_app=0 pair_pg=0 edits_n=0 edit_app=0 edit_pg=0
# Every run starts from a vacuumed tag table: the edits leave dead row versions behind, which
# the page's tag query then reads through (part of what a cold page costs after an edit).
vacuum_tags() { psql_db -d blog -c 'VACUUM (ANALYZE) tag' >/dev/null; }
for round in 1 2; do
  vacuum_tags
  read -r rps p50 p99 bad errs n app_t pg_t < <(run_seconds=$half measure -s bench/app/flush_then_get.lua "http://127.0.0.1:$app_port/" -- "$flush_tag_id" "/article/$article_url" "$auth")
  pair_list+=("$rps") pairs_n=$((pairs_n + n / 2)) pair_app=$((pair_app + app_t)) pair_pg=$((pair_pg + pg_t))
  printf '  round %d edit + page pairs  %10s responses/s  p50 %8s  p99 %8s  CPU/pair: server %6s us, PostgreSQL %6s us%s\n' \
    "$round" "$rps" "$p50" "$p99" "$(per "$app_t" $((n / 2)))" "$(per "$pg_t" $((n / 2)))" "$(notes "$bad" "$errs")"
  vacuum_tags
  read -r rps p50 p99 bad errs n app_t pg_t < <(run_seconds=$half measure -s bench/app/flush_then_get.lua "http://127.0.0.1:$app_port/" -- "$flush_tag_id" "" "$auth" edit-only)
  edit_list+=("$rps") edits_n=$((edits_n + n)) edit_app=$((edit_app + app_t)) edit_pg=$((edit_pg + pg_t))
  printf '  round %d edit alone         %10s responses/s  p50 %8s  p99 %8s  CPU/edit: server %6s us, PostgreSQL %6s us%s\n' \
    "$round" "$rps" "$p50" "$p99" "$(per "$app_t" "$n")" "$(per "$pg_t" "$n")" "$(notes "$bad" "$errs")"
done
# The check, untimed: what the pairs make the database do.
vacuum_tags
track_statements top
stats_reset
run_seconds=2 measure -s bench/app/flush_then_get.lua "http://127.0.0.1:$app_port/" -- "$flush_tag_id" "/article/$article_url" "$auth" >/dev/null
read -r check_edits check_by_url check_calls check_mean < <(stats_read)
stats_lines
track_statements none
mean() { /usr/bin/python3 -c 'import sys; v=[float(x) for x in sys.argv[1:]]; print(sum(v)/len(v))' "$@"; }
pair_rps=$(mean "${pair_list[@]}")
edit_rps=$(mean "${edit_list[@]}")

# pgbench: the reference (-S, its default simple protocol), the same with prepared statements,
# and the article page's own three queries as a pgbench script (prepared, as the server's
# pool sends them): the database's ceiling for cold pages, whatever the server does.
# Prints "TPS latency unit transactions pgbench-CPU-ticks PostgreSQL-CPU-ticks".
pgbench_run() {
  local out before after
  read -r -a before < <(cpu_ticks "tree:$pg_pid")
  out=$(PGOPTIONS='-c pg_stat_statements.track=none' "$pg_bin/pgbench" -n -c $clients -j 4 -T "$seconds" \
    -h 127.0.0.1 -p "$pg_port" -U blog "$@" 2>&1; times)
  read -r -a after < <(cpu_ticks "tree:$pg_pid")
  # The last line of `times` is the children's user and system time: pgbench's own CPU.
  awk -v pg=$((after[0] - before[0])) -v hz="$(getconf CLK_TCK)" '
    /^tps = / {t = $3} /^latency average/ {l = $4 " " $5} /actually processed/ {n = $NF}
    {last = $0}
    END {
      split(last, c, " "); u = c[1]; s = c[2]
      split(u, a, /[ms]/); split(s, b, /[ms]/)
      print t, l, n, (a[1] * 60 + a[2] + b[1] * 60 + b[2]) * hz, pg
    }' <<<"$out"
}
cat >"$work/page.sql" <<SQL
SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active FROM article WHERE url = '$article_url' LIMIT 1;
SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND at.article_id IN (SELECT id FROM article WHERE is_active = true) GROUP BY t.id;
SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = true ORDER BY publish_time DESC;
SQL
pgbench_line() {
  printf '  %-40s %10.0f TPS  latency average %s %s  CPU/transaction: pgbench %6s us, PostgreSQL %6s us\n' \
    "$1" "$2" "$3" "$4" "$(per "$6" "$5")" "$(per "$7" "$5")"
}
read -r tps lat unit s_n s_client s_pg < <(pgbench_run -S pgbench)
pgbench_line "pgbench -S -c $clients -j 4 -T $seconds" "$tps" "$lat" "$unit" "$s_n" "$s_client" "$s_pg"
read -r tps_prepared lat unit p_n p_client p_pg < <(pgbench_run -S -M prepared pgbench)
pgbench_line "pgbench -S -M prepared" "$tps_prepared" "$lat" "$unit" "$p_n" "$p_client" "$p_pg"
vacuum_tags
read -r tps_page lat unit q_n q_client q_pg < <(pgbench_run -f "$work/page.sql" -M prepared blog)
pgbench_line "pgbench, the page's 3 queries, prepared" "$tps_page" "$lat" "$unit" "$q_n" "$q_client" "$q_pg"

/usr/bin/python3 - "$tick_us" "$pair_rps" "$edit_rps" "$tps" "$tps_prepared" "$tps_page" "$check_mean" \
  "$check_edits" "$check_by_url" "$check_calls" "$pair_app" "$pair_pg" "$pairs_n" \
  "$edits_n" "$edit_app" "$edit_pg" \
  "$s_n" "$s_client" "$s_pg" "$q_n" "$q_client" "$q_pg" <<'PY'
import sys
num = lambda x: float(x) if x else 0.0  # a run that printed nothing counts as 0
tick_us, pair_rps, edit_rps, tps, tps_prepared, tps_page, check_mean = (num(x) for x in sys.argv[1:8])
(check_edits, by_url, check_calls, pair_app, pair_pg, pairs_n, edits_n, edit_app, edit_pg,
 s_n, s_client, s_pg, q_n, q_client, q_pg) = (max(num(x), 1) for x in sys.argv[8:23])
tps, tps_prepared = max(tps, 1e-9), max(tps_prepared, 1e-9)
pairs = pair_rps / 2
# No share to speak of when a pair took no longer than an edit alone (noise or a failed run).
page = 1 / (1 / pairs - 1 / edit_rps) if 0 < pairs < edit_rps else 0.0
# Each pair makes one tag update, so the updates count the pairs (and the edits).
print(f"  check run (pg_stat_statements on, 2 s): {check_calls / check_edits:.2f} queries per pair "
      f"(3 of them the edit's), {by_url / check_edits:.3f} article reads per GET (1 = every GET "
      f"missed), {check_mean * 1000:.0f} us mean execution")
print(f"  page share (means): 1/({pairs:,.0f}/s pairs) - 1/({edit_rps:,.0f}/s edits) -> {page:,.0f} cold pages/s")
print(f"  (page/s x 3) / pgbench TPS = ({page:,.0f} x 3) / {tps:,.0f} = {page * 3 / tps:.2f}   goal >= 0.8")
print(f"    against -M prepared {page * 3 / tps_prepared:.2f}; with pgbench itself sending the page's "
      f"queries {tps_page * 3 / tps:.2f} (the database's ceiling)")
us = lambda ticks, n: ticks * tick_us / n
app_page = us(pair_app, pairs_n) - us(edit_app, edits_n)
pg_page = us(pair_pg, pairs_n) - us(edit_pg, edits_n)
s_txn = us(s_client, s_n) + us(s_pg, s_n)
q_pg_page = us(q_pg, q_n)
print(f"  CPU per cold page (pair minus edit): server {app_page:.0f} us + PostgreSQL {pg_page:.0f} us"
      f" = {app_page + pg_page:.0f} us; PostgreSQL for the same 3 queries from pgbench: {q_pg_page:.0f} us")
print(f"  CPU per pgbench -S transaction: pgbench {us(s_client, s_n):.0f} us + PostgreSQL {us(s_pg, s_n):.0f} us"
      f" = {s_txn:.0f} us;  3 x that / cold page = {3 * s_txn / max(app_page + pg_page, 1e-9):.2f}"
      f" (the goal's ratio in CPU, apart from the load)")
PY

printf '  RSS idle after the loads            %10s\n' "$(mb "$(rss_kb "$app_pid")")"

# --- 5. Search over 10,000 published articles: a database of its own (the demo's nine bodies,
# each article with a number of its own so that no two are the same), a second server on it.
psql_db -d postgres -c 'CREATE DATABASE search' >/dev/null
PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=search ./scripts/migrate >/dev/null
psql_db -d search -f db/demo.sql >/dev/null
psql_db -d search -c "INSERT INTO article (url, publish_time, title, text, preview_text, is_active)
  SELECT 'gen-' || n || '-' || a.url, a.publish_time - n * interval '1 hour', a.title || ' (' || n || ')',
         a.text || '<p>Заметка номер ' || n || '.</p>', a.preview_text, true
  FROM generate_series(1, 1112) AS n, (SELECT * FROM article WHERE is_active) AS a" >/dev/null
psql_db -d search -c 'VACUUM ANALYZE article' >/dev/null
search_count=$(psql_db -d search -tA -c 'SELECT count(*) FROM article WHERE is_active')
# Two queries: a word of every article (all 10,000 match and are ranked) and a number that
# nine articles carry (the index finds them).
search_plan() {
  psql_db -d search -tA -c "EXPLAIN (ANALYZE, COSTS OFF) SELECT a.id FROM article a,
    websearch_to_tsquery('russian', '$1') AS q(query) WHERE a.is_active = true AND
    a.search_document @@ q.query ORDER BY ts_rank(a.search_document, q.query) DESC LIMIT 50"
}
search_site=$work/search-site
cp -r "$site" "$search_site"
search_port=$(free_port)
sed -i -E "s/^APP_PORT=.*/APP_PORT=$search_port/; s/^DB_NAME=.*/DB_NAME=search/" "$search_site/.env"
(cd "$search_site/cmd/app" && exec "$app_bin") 2>"$search_site/stderr.txt" >/dev/null </dev/null &
search_pid=$!
pids+=("$search_pid")
wait_port "$search_port"
for search_word in индексов 777; do
  search_path="/search?q=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$search_word")"
  found=$(curl -sS "http://127.0.0.1:$search_port$search_path" | grep -c 'class="search-result"' || true)
  echo "bench/app: search over $search_count published articles for \"$search_word\" ($found results shown, at most 50)"
  search_plan "$search_word" | awk '/Index Scan|Seq Scan|Execution Time/ {sub(/^ +/, ""); sub(/^-> +/, ""); print "  PostgreSQL: " $0}'
  cpu_of=("$search_pid")
  out=$(wrk -t1 -c1 -d${half}s --latency "http://127.0.0.1:$search_port$search_path")
  printf '  one client:  p50 %s, p99 %s per search page (query, fragments and page)\n' \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")"
  read -r rps p50 p99 bad errs n ticks < <(run_seconds=$half measure "http://127.0.0.1:$search_port$search_path")
  printf '  64 clients:  %s search pages/s, p50 %s, p99 %s%s\n' "$rps" "$p50" "$p99" "$(notes "$bad" "$errs")"
done
