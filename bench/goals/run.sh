#!/usr/bin/env bash
# The speed goals, pinned: the server, nginx and the zero-work server (bench/zerowork) each held
# to the same N cores (taskset -a), PostgreSQL on cores of its own, wrk and pgbench on the
# rest, at N = 2 and N = 4. Prints each run, then the goal table with one column per N:
#   cached article page: requests/s / nginx's, and p99 / nginx's p99 (identity);
#   cached article page against the zero-work server answering every request with the very
#     bytes of that answer (one thread and SO_REUSEPORT listener per core, no parsing): the
#     ceiling of any server on those cores; nginx against it too;
#   cached main page with "Accept-Encoding: br, gzip" against nginx gzip_static serving the
#     server's own gzip bytes (nginx-light has no brotli), and with "gzip" alone (the very same
#     bytes on both sides): the same two ratios;
#   cold article page: (pages/s x 3) / pgbench -S TPS, with the page cache off (and, as a
#     second figure, with a flushing edit before every page);
#   template: the page with 20 items and a 5 KB body, in us per render (one thread).
# A and B alternate (A B A B); a ratio is of the means of one run. Starts and stops everything
# it starts, never fails on speed; says so when the machine has too few cores to pin.
#
#   bench/goals/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_GOALS_SECONDS (each wrk and pgbench run, default 10; the cold rounds take
#              half), BENCH_GOALS_CORES (default "2 4"), BENCH_GOALS_THREADS (HTTP_THREADS of
#              the server, default unset: from the cores it may use), BENCH_GOALS_EXTRA (more
#              lines for the server's .env, such as ACCESS_LOG=stdout).
set -euo pipefail
source "$(dirname "$0")/../lib/nginx.sh"
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/goals/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
seconds=${BENCH_GOALS_SECONDS:-10}
half=$(((seconds + 1) / 2))
cores_list=${BENCH_GOALS_CORES:-"2 4"}
app_bin=$build/bin/app
tmpl_bin=$build/bin/bench_tmpl
zero_bin=$build/bin/bench_zerowork
pg_bin=/usr/lib/postgresql/15/bin
for tool in wrk taskset curl; do
  command -v "$tool" >/dev/null || { echo "bench/goals: $tool missing (scripts/setup installs it)"; exit 1; }
done
[ -x "$app_bin" ] || { echo "bench/goals: $app_bin is not built"; exit 1; }
[ -x "$zero_bin" ] || { echo "bench/goals: $zero_bin is not built"; exit 1; }
[ -x "$pg_bin/pgbench" ] || { echo "bench/goals: $pg_bin/pgbench missing"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "bench/goals: nginx missing (scripts/setup installs nginx-light)"; exit 1; }

# --- Cores: the ones this script may use, in order. The server takes the first N, PostgreSQL
# the next four (two on a small machine), the load the rest (at least four).
read -r -a cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
most=0
for n in $cores_list; do [ "$n" -gt "$most" ] && most=$n; done
pg_count=4
[ $((${#cpus[@]} - most - pg_count)) -ge 4 ] || pg_count=2
cpu_list() { local IFS=,; echo "$*"; }
pg_cpus=$(cpu_list "${cpus[@]:$most:$pg_count}")
load_cpus=$(cpu_list "${cpus[@]:$((most + pg_count))}")
load_count=$((${#cpus[@]} - most - pg_count))
if [ "$load_count" -lt 4 ]; then
  echo "bench/goals: ${#cpus[@]} cores are too few to pin the server ($most), PostgreSQL ($pg_count) and the load (4) apart; nothing measured"
  exit 0
fi

bench_workdir goals
stop_pid() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# --- PostgreSQL on its own cores (its backends inherit the affinity of the postmaster), the
# site folder for bin/app.
demo_pg "$pg_cpus"
vacuum_tags() { psql_db -d blog -c 'VACUUM (ANALYZE) tag' >/dev/null; }
# The article page's three queries as pgbench scripts: one by one, and in one pipeline.
page_queries="SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, is_active FROM article WHERE url = '$article_url' LIMIT 1;
SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND at.article_id IN (SELECT id FROM article WHERE is_active = true) GROUP BY t.id;
SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = true ORDER BY publish_time DESC;"
printf '%s\n' "$page_queries" >"$work/page.sql"
printf '\\startpipeline\n%s\n\\endpipeline\n' "$page_queries" >"$work/page-pipelined.sql"
SITE_EXTRA_ENV=${BENCH_GOALS_EXTRA:-}
[ -z "${BENCH_GOALS_THREADS:-}" ] || SITE_EXTRA_ENV+=$'\n'"HTTP_THREADS=$BENCH_GOALS_THREADS"
demo_site
ulimit -n 8192 2>/dev/null || true

# CPU clock ticks used so far by a process (PID) or a process and its children (tree:PID).
cpu_ticks() { /usr/bin/python3 bench/app/cpu_ticks.py "$@"; }
tick_us=$((1000000 / $(getconf CLK_TCK)))

# Runs wrk on the load cores; prints "req/s p99-in-ms non2xx socket-errors requests".
measure() {
  local threads=$1 conns=$2 run=$3 out
  shift 3
  out=$(taskset -c "$load_cpus" wrk -t"$threads" -c"$conns" -d"$run"s --latency "$@")
  awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^Requests\/sec:/ {r = $2} $1 == "99%" {p = ms($2)}
    /Non-2xx or 3xx responses:/ {b = $NF} /Socket errors:/ {gsub(",", ""); e = $4 + $6 + $8 + $10}
    / requests in / {n = $1}
    END {printf "%s %.3f %d %d %d\n", r, p, b, e, n}' <<<"$out"
}
# The share of the machine's CPU time that the hypervisor gave to others ("steal") since the
# snapshot in $1 ("total steal" in ticks over every CPU): on a shared host the rates mean little
# when it is high.
cpu_snapshot() { awk '/^cpu / {t = 0; for (i = 2; i <= NF; i++) t += $i; print t, $9}' /proc/stat; }
steal_since() {
  local t0 s0 t1 s1
  read -r t0 s0 <<<"$1"
  read -r t1 s1 < <(cpu_snapshot)
  awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) 'BEGIN {printf "%.0f%%", t ? 100 * s / t : 0}'
}
notes() { [ "$1" = 0 ] && [ "$2" = 0 ] || printf '  (%s non-2xx/3xx, %s socket errors)' "$1" "$2"; }

results=$work/results.txt
: >"$results"
record() { echo "$*" >>"$results"; }

# A against B, A B A B, each with the CPU time its server used per request (steadier than the
# rates on a shared machine); records "N NAME rate-ratio p99-ratio A-rate B-rate A-p99 B-p99
# A-cpu-us B-cpu-us". The processes: $app_pid for A, the tree of $2's nginx pid for B.
side_by_side() {
  local n=$1 name=$2 label=$3 a_url=$4 b_url=$5 b_pid=$6
  shift 6
  echo "bench/goals: $n cores, $label; wrk -t8 -c128 -d${seconds}s on cores $load_cpus; load average $(cut -d' ' -f1 /proc/loadavg)"
  local a=() b=() rps p99 bad errs count before after cpu snapshot
  snapshot=$(cpu_snapshot)
  for round in 1 2; do
    before=$(cpu_ticks "$app_pid")
    read -r rps p99 bad errs count < <(measure 8 128 "$seconds" "$@" "$a_url")
    after=$(cpu_ticks "$app_pid")
    cpu=$(awk -v t=$((after - before)) -v n="$count" -v us="$tick_us" 'BEGIN {printf "%.1f", n ? t * us / n : 0}')
    printf '  round %d A bin/app  %10s req/s  p99 %8.2f ms  CPU %5s us/req%s\n' "$round" "$rps" "$p99" "$cpu" "$(notes "$bad" "$errs")"
    a+=("$rps:$p99:$cpu")
    before=$(cpu_ticks "tree:$b_pid")
    read -r rps p99 bad errs count < <(measure 8 128 "$seconds" "$@" "$b_url")
    after=$(cpu_ticks "tree:$b_pid")
    cpu=$(awk -v t=$((after - before)) -v n="$count" -v us="$tick_us" 'BEGIN {printf "%.1f", n ? t * us / n : 0}')
    printf '  round %d B nginx    %10s req/s  p99 %8.2f ms  CPU %5s us/req%s\n' "$round" "$rps" "$p99" "$cpu" "$(notes "$bad" "$errs")"
    b+=("$rps:$p99:$cpu")
  done
  /usr/bin/python3 - "$n" "$name" "${a[@]}" "${b[@]}" >>"$results" <<'PY'
import sys
n, name, v = sys.argv[1], sys.argv[2], [tuple(float(y or 0) for y in x.split(":")) for x in sys.argv[3:]]
a, b = v[:2], v[2:]
mean = lambda xs: sum(xs) / len(xs)
d = lambda x, y: x / y if y else 0.0
m = lambda rows, i: mean([x[i] for x in rows])
print(n, name, f"{d(m(a, 0), m(b, 0)):.2f}", f"{d(m(a, 1), m(b, 1)):.2f}",
      f"{m(a, 0):.0f}", f"{m(b, 0):.0f}", f"{m(a, 1):.2f}", f"{m(b, 1):.2f}",
      f"{m(a, 2):.1f}", f"{m(b, 2):.1f}", f"{d(m(b, 2), m(a, 2)):.2f}")
PY
  tail -n 1 "$results" | awk '{printf "  means: A %s req/s p99 %s ms CPU %s us/req, B %s req/s p99 %s ms CPU %s us/req; rate ratio %s, p99 ratio %s, CPU B/A %s\n", $5, $7, $9, $6, $8, $10, $3, $4, $11}'
  echo "  the machine's CPU time stolen by the hypervisor meanwhile: $(steal_since "$snapshot")"
}

# The cold article page, two ways:
#   the server started with PAGE_CACHE=off, so that every GET of the article builds it (its
#   three queries and the render) and nothing else touches the database: pages/s as measured;
#   pipelined pairs "POST a tag edit (it empties the cache), GET the article" against the edit
#   alone, the page's share of a pair being the difference of the times:
#     pages/s = 1 / (1/pairs_per_s - 1/edits_per_s)
#   Each edit's commit, its notice to other instances and the dead row versions it leaves in
#   the tag table weigh on the pages' queries too, so this second figure is the lower one.
# The first way: restarts the server with the cache off, measures two rounds into the array
# `uncached` (pages/s), prints the CPU per page, and restarts it with the cache on.
cold_uncached() {
  local n=$1 pg_pid=$2 rps p99 bad errs count before after page_n=0 page_app=0 page_pg=0
  local url="http://127.0.0.1:$app_port/article/$article_url"
  uncached=()
  stop_app
  echo "PAGE_CACHE=off" >>"$site/.env"
  start_app goals "$app_bin" "$server_cpus"
  echo "bench/goals: $n cores, cold article page (PAGE_CACHE=off: GET /article/$article_url builds the page every time), wrk -t4 -c64 -d${half}s"
  measure 4 64 1 "$url" >/dev/null  # connections opened, statements prepared
  for round in 1 2; do
    read -r -a before < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    read -r rps p99 bad errs count < <(measure 4 64 "$half" "$url")
    read -r -a after < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    page_n=$((page_n + count)) page_app=$((page_app + after[0] - before[0])) page_pg=$((page_pg + after[1] - before[1]))
    printf '  round %d uncached pages     %10s pages/s      p99 %8.2f ms%s\n' "$round" "$rps" "$p99" "$(notes "$bad" "$errs")"
    uncached+=("$rps")
  done
  awk -v n="$page_n" -v a="$page_app" -v p="$page_pg" -v us="$tick_us" 'BEGIN {
    if (n) printf "  CPU per cold page: server %.0f us, PostgreSQL %.0f us\n", a * us / n, p * us / n }'
  stop_app
  sed -i '/^PAGE_CACHE=off$/d' "$site/.env"
  start_app goals "$app_bin" "$server_cpus"
}

cold_page() {
  local n=$1 pairs=() edits=() uncached=() rps p99 bad errs count snapshot before after
  # Responses and CPU ticks (server, PostgreSQL) summed over the rounds, per kind of run.
  local pair_n=0 pair_app=0 pair_pg=0 edit_n=0 edit_app=0 edit_pg=0
  local pg_pid
  pg_pid=$(head -n 1 "$work/pg/postmaster.pid")
  snapshot=$(cpu_snapshot)
  cold_uncached "$n" "$pg_pid"
  echo "bench/goals: $n cores, cold article page (pipelined pairs of a flushing edit and GET /article/$article_url), wrk -t4 -c64 -d${half}s"
  for round in 1 2; do
    vacuum_tags
    read -r -a before < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    read -r rps p99 bad errs count < <(measure 4 64 "$half" -s bench/app/flush_then_get.lua \
      "http://127.0.0.1:$app_port/" -- "$flush_tag_id" "/article/$article_url" "$auth")
    read -r -a after < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    pair_n=$((pair_n + count / 2)) pair_app=$((pair_app + after[0] - before[0])) pair_pg=$((pair_pg + after[1] - before[1]))
    printf '  round %d edit + page pairs  %10s responses/s  p99 %8.2f ms%s\n' "$round" "$rps" "$p99" "$(notes "$bad" "$errs")"
    pairs+=("$rps")
    vacuum_tags
    read -r -a before < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    read -r rps p99 bad errs count < <(measure 4 64 "$half" -s bench/app/flush_then_get.lua \
      "http://127.0.0.1:$app_port/" -- "$flush_tag_id" "" "$auth" edit-only)
    read -r -a after < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    edit_n=$((edit_n + count)) edit_app=$((edit_app + after[0] - before[0])) edit_pg=$((edit_pg + after[1] - before[1]))
    printf '  round %d edit alone         %10s responses/s  p99 %8.2f ms%s\n' "$round" "$rps" "$p99" "$(notes "$bad" "$errs")"
    edits+=("$rps")
  done
  awk -v pn="$pair_n" -v pa="$pair_app" -v pp="$pair_pg" -v en="$edit_n" -v ea="$edit_app" -v ep="$edit_pg" -v us="$tick_us" '
    BEGIN {
      if (pn == 0 || en == 0) exit
      printf "  CPU per cold page after an edit (a pair'"'"'s minus an edit'"'"'s): server %.0f us, PostgreSQL %.0f us\n",
        (pa / pn - ea / en) * us, (pp / pn - ep / en) * us
    }'
  local tps page_tps piped_tps
  pgbench_tps() {
    taskset -c "$load_cpus" "$pg_bin/pgbench" -n -c 64 -j 4 -T "$seconds" -h 127.0.0.1 \
      -p "$pg_port" -U blog "$@" 2>&1 | awk '/^tps = / {print $3}'
  }
  tps=$(pgbench_tps -S pgbench)
  # The database's own ceiling for the page: pgbench sending its three queries (prepared, as
  # the server's pool does), one by one and in one pipeline.
  vacuum_tags
  page_tps=$(pgbench_tps -M prepared -f "$work/page.sql" blog)
  vacuum_tags
  piped_tps=$(pgbench_tps -M prepared -f "$work/page-pipelined.sql" blog)
  /usr/bin/python3 - "$n" "$tps" "${pairs[*]}" "${edits[*]}" "$page_tps" "$piped_tps" "${uncached[*]}" >>"$results" <<'PY'
import sys
n, tps = sys.argv[1], float(sys.argv[2] or 0)
pairs = [float(x) for x in sys.argv[3].split()]
edits = [float(x) for x in sys.argv[4].split()]
page_tps, piped_tps = float(sys.argv[5] or 0), float(sys.argv[6] or 0)
uncached = [float(x) for x in sys.argv[7].split()]
p, e = sum(pairs) / len(pairs) / 2, sum(edits) / len(edits)
after_edit = 1 / (1 / p - 1 / e) if 0 < p < e else 0.0
page = sum(uncached) / len(uncached)
d = lambda x, y: x / y if y else 0.0
print(n, "cold", f"{d(page * 3, tps):.2f}", "-", f"{page:.0f}", f"{tps:.0f}", "-", "-", "-", "-", "-",
      f"{d(page_tps * 3, tps):.2f}", f"{d(piped_tps * 3, tps):.2f}", f"{d(after_edit * 3, tps):.2f}",
      f"{after_edit:.0f}")
PY
  tail -n 1 "$results" | awk '{printf "  %s cold pages/s (%s after an edit each); pgbench -S -c64 -j4: %s TPS; (pages/s x 3) / TPS = %s (%s after an edit each); pgbench sending the page'"'"'s 3 queries: %s, in a pipeline: %s\n", $5, $15, $6, $3, $14, $12, $13}'
  echo "  the machine's CPU time stolen by the hypervisor meanwhile: $(steal_since "$snapshot")"
}

# nginx against the zero-work server, the same rounds as side_by_side (A: nginx, B: zero-work);
# records "N zero-nginx rate-ratio p99-ratio".
zero_nginx() {
  local n=$1 a=() b=() rps p99 bad errs count
  echo "bench/goals: $n cores, nginx against the zero-work server; wrk -t8 -c128 -d${seconds}s"
  for round in 1 2; do
    read -r rps p99 bad errs count < <(measure 8 128 "$seconds" "http://127.0.0.1:$nginx_port/article.html")
    printf '  round %d A nginx     %10s req/s  p99 %8.2f ms%s\n' "$round" "$rps" "$p99" "$(notes "$bad" "$errs")"
    a+=("$rps:$p99")
    read -r rps p99 bad errs count < <(measure 8 128 "$seconds" "http://127.0.0.1:$zero_port/article.html")
    printf '  round %d B zero-work %10s req/s  p99 %8.2f ms%s\n' "$round" "$rps" "$p99" "$(notes "$bad" "$errs")"
    b+=("$rps:$p99")
  done
  /usr/bin/python3 - "$n" "${a[@]}" "${b[@]}" >>"$results" <<'PY'
import sys
n, v = sys.argv[1], [tuple(float(y or 0) for y in x.split(":")) for x in sys.argv[2:]]
a, b = v[:2], v[2:]
mean = lambda xs: sum(xs) / len(xs)
d = lambda x, y: x / y if y else 0.0
print(n, "zero-nginx", f"{d(mean([x[0] for x in a]), mean([x[0] for x in b])):.2f}",
      f"{d(mean([x[1] for x in a]), mean([x[1] for x in b])):.2f}")
PY
}

# --- Compressed bytes for nginx: the server's own gzip answer, as main.html.gz beside main.html.
prepare_files() {
  local www=$work/www wwwz=$work/wwwz
  mkdir -p "$www" "$wwwz"
  curl -sS -f -o "$www/article.html" "http://127.0.0.1:$app_port/article/$article_url"
  curl -sS -f -o "$www/main.html" "http://127.0.0.1:$app_port/"
  cp "$www/main.html" "$wwwz/main.html"
  curl -sS -f -H 'Accept-Encoding: gzip' -o "$wwwz/main.html.gz" "http://127.0.0.1:$app_port/"
  touch -r "$wwwz/main.html" "$wwwz/main.html.gz"
}

echo "bench/goals: ${#cpus[@]} cores: server and nginx on the first N, PostgreSQL on $pg_cpus, wrk and pgbench on $load_cpus; load average $(cut -d' ' -f1-3 /proc/loadavg); nginx $("$nginx_bin" -v 2>&1 | sed 's/.*\///')"
for n in $cores_list; do
  server_cpus=$(cpu_list "${cpus[@]:0:$n}")
  start_app goals "$app_bin" "$server_cpus"
  echo "bench/goals: $n cores ($server_cpus): bin/app runs $(ls "/proc/$app_pid/task" | wc -l) threads"
  # Fill the cache, then keep the bytes it answers for nginx.
  curl -sS -o /dev/null "http://127.0.0.1:$app_port/article/$article_url"
  curl -sS -o /dev/null "http://127.0.0.1:$app_port/"
  prepare_files
  export NGINX_WORKERS=$n NGINX_CPUS=$server_cpus
  nginx_port=$(free_port)
  start_nginx "$work/n$n" "$work/www" "$nginx_port"
  pids+=("$nginx_pid")
  plain_pid=$nginx_pid
  nginxz_port=$(free_port)
  start_nginx "$work/z$n" "$work/wwwz" "$nginxz_port" "gzip_static on;"
  pids+=("$nginx_pid")
  zipped_pid=$nginx_pid
  wait_port "$nginx_port"
  wait_port "$nginxz_port"
  cmp -s "$work/www/article.html" <(curl -sS "http://127.0.0.1:$nginx_port/article.html") ||
    { echo "bench/goals: nginx answers other bytes"; exit 1; }

  side_by_side "$n" cached "cached article page ($(stat -c %s "$work/www/article.html") bytes)" \
    "http://127.0.0.1:$app_port/article/$article_url" "http://127.0.0.1:$nginx_port/article.html" "$plain_pid"
  # The zero-work server answers with the very bytes of the cached article page's answer.
  zero_port=$(free_port)
  /usr/bin/python3 bench/lib/response_bytes.py "$app_port" "/article/$article_url" "$work/answer.bin"
  taskset -a -c "$server_cpus" "$zero_bin" "$zero_port" "$n" "$work/answer.bin" &
  zero_pid=$!
  pids+=("$zero_pid")
  wait_port "$zero_port"
  side_by_side "$n" zero "cached article page against the zero-work server ($(stat -c %s "$work/answer.bin") bytes a request)" \
    "http://127.0.0.1:$app_port/article/$article_url" "http://127.0.0.1:$zero_port/article/$article_url" "$zero_pid"
  zero_nginx "$n"
  stop_pid "$zero_pid"
  side_by_side "$n" br "cached main page, Accept-Encoding: br, gzip (nginx: gzip_static, $(stat -c %s "$work/wwwz/main.html.gz") bytes)" \
    "http://127.0.0.1:$app_port/" "http://127.0.0.1:$nginxz_port/main.html" "$zipped_pid" -H 'Accept-Encoding: br, gzip'
  side_by_side "$n" gzip "cached main page, Accept-Encoding: gzip (the same bytes on both sides)" \
    "http://127.0.0.1:$app_port/" "http://127.0.0.1:$nginxz_port/main.html" "$zipped_pid" -H 'Accept-Encoding: gzip'
  cold_page "$n"

  stop_pid "$plain_pid"
  stop_pid "$zipped_pid"
  stop_app
done

tmpl_us=-
if [ -x "$tmpl_bin" ]; then
  tmpl_us=$(taskset -c "${cpus[$((most + pg_count))]}" "$tmpl_bin" --benchmark_filter='^BM_Page20ItemsAnd5KBBody$' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys
r = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"]
print("%.2f" % (1e6 / r[0]["items_per_second"]) if r else "-")')
fi

echo "bench/goals: the goal table (ratios of the means of one run; server and nginx on the same N cores)"
/usr/bin/python3 - "$results" "$tmpl_us" $cores_list <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    rows[(f[0], f[1])] = f
tmpl, cores = sys.argv[2], sys.argv[3:]
def cell(n, name, i):
    f = rows.get((n, name))
    return f[i] if f else "-"
table = [
    ("cached page requests/s / nginx", "cached", 2, ">= 2.0"),
    ("(cached page: nginx's CPU per request / ours)", "cached", 10, "(>= 2.0)"),
    ("cached page p99 / nginx's p99", "cached", 3, "<= 1.0"),
    ("cached page requests/s / the zero-work server", "zero", 2, ">= 0.95"),
    ("(cached page: the zero-work server's CPU per request / ours)", "zero", 10, "(ceiling 1.0)"),
    ("(nginx requests/s / the zero-work server)", "zero-nginx", 2, "(reference)"),
    ("cached main page br,gzip requests/s / nginx gzip_static", "br", 2, ">= 2.0"),
    ("cached main page br,gzip p99 / nginx's p99", "br", 3, "<= 1.0"),
    ("(br,gzip: nginx's CPU per request / ours)", "br", 10, "(>= 2.0)"),
    ("cached main page gzip requests/s / nginx gzip_static", "gzip", 2, ">= 2.0"),
    ("cached main page gzip p99 / nginx's p99", "gzip", 3, "<= 1.0"),
    ("(gzip: nginx's CPU per request / ours)", "gzip", 10, "(>= 2.0)"),
    ("cold article page (pages/s x 3) / pgbench -S TPS", "cold", 2, ">= 1.0"),
    ("(pgbench sending the page's 3 queries, x 3 / pgbench -S TPS)", "cold", 11, "(ceiling)"),
    ("(the same, pgbench sending them in one pipeline)", "cold", 12, "(ceiling)"),
    ("(cold page measured after a flushing edit each: pair minus edit)", "cold", 13, "(lower figure)"),
]
head = "| figure | " + " | ".join(f"{n} cores" for n in cores) + " | goal |"
print(head)
print("|---|" + "---|" * len(cores) + "---|")
for label, name, i, goal in table:
    print(f"| {label} | " + " | ".join(cell(n, name, i) for n in cores) + f" | {goal} |")
print(f"| template, page with 20 items and a 5 KB body (us, one thread) | " +
      " | ".join(tmpl for _ in cores) + " | <= 2 |")
PY
