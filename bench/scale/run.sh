#!/usr/bin/env bash
# Under change, growth and hostile load: the goal table of blogs of 100, 1,000, 2,000 and
# 10,000 articles (bench/scale/blog.sql: 14 KB bodies, 3 of 50 tags each), the server held to
# the first 4 cores (taskset -a), PostgreSQL to the next 4, the load on the rest. Each row is
# measured in this run and printed beside the figure the issue found and its goal:
#   readers of / with a writer saving an article every 100 ms / without (1,000 and 10,000
#     articles; identity and br): wrk's rates, A without and B with the writer; the writer
#     saves the article as it stands (a save of its text: the pages that show its text are
#     emptied), and, in rows of their own, alternately with and without a mark in its title
#     (a change that lists show: every page is emptied);
#   builds for 128 simultaneous GET / right after a save (10,000): the statements of the page
#     PostgreSQL ran (pg_stat_statements) over those of one build;
#   the longest /healthz probe (8 connections probing) while a tag page of the 10,000 blog
#     gets its first br answer;
#   the cold article page's CPU (server + PostgreSQL, PAGE_CACHE=off) at 10,000 / at 100;
#   the admin list (/admin) and a search of the 20 most frequent words (2,000): median times;
#   30 connections looping that search (2,000): /readyz failures and the p99 of articles
#     fetched once each meanwhile;
#   RSS over quorvale_page_cache_bytes after every page of the 10,000 blog was visited, with
#     identity and br (PAGE_CACHE_MAX_MB=256);
#   RSS growth while 600 connections ask for a 4 MiB picture and read nothing;
#   the cached article page against the zero-work server (bench/zerowork) on 4 and 2 cores.
# Never fails on speed; says so when the machine has too few cores to pin.
#
#   bench/scale/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_SCALE_SECONDS (each wrk run, default 8), BENCH_SCALE_APP (another server
#              binary to measure, such as an older build), BENCH_SCALE_SITE (a folder with the
#              web/ and internal/templates/ that binary was built with; default this tree),
#              BENCH_SCALE_ROWS (the rows to run, default "writer burst stall cold admin
#              search hostile memory picture zero").
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/scale/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
seconds=${BENCH_SCALE_SECONDS:-8}
rows=${BENCH_SCALE_ROWS:-"writer burst stall cold admin search hostile memory picture zero"}
app_bin=${BENCH_SCALE_APP:-$build/bin/app}
zero_bin=$build/bin/bench_zerowork
probes=bench/scale/probes.py
for tool in wrk taskset curl; do
  command -v "$tool" >/dev/null || { echo "bench/scale: $tool missing (scripts/setup installs it)"; exit 1; }
done
[ -x "$app_bin" ] || { echo "bench/scale: $app_bin is not built"; exit 1; }
[ -x "$zero_bin" ] || { echo "bench/scale: $zero_bin is not built"; exit 1; }

read -r -a cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
if [ "${#cpus[@]}" -lt 12 ]; then
  echo "bench/scale: ${#cpus[@]} cores are too few to pin the server (4), PostgreSQL (4) and the load (4) apart; nothing measured"
  exit 0
fi
cpu_list() { local IFS=,; echo "$*"; }
server_cpus=$(cpu_list "${cpus[@]:0:4}")
pg_cpus=$(cpu_list "${cpus[@]:4:4}")
load_cpus=$(cpu_list "${cpus[@]:8}")

bench_workdir scale
ulimit -n 16384 2>/dev/null || true
tick_us=$((1000000 / $(getconf CLK_TCK)))
cpu_ticks() { /usr/bin/python3 bench/app/cpu_ticks.py "$@"; }
results=$work/results.txt
: >"$results"
record() { echo "$*" >>"$results"; }
say() { echo "bench/scale: $*"; }

# --- The blogs, one database each, in one cluster on its own cores.
echo "bench/scale: ${#cpus[@]} cores: server on $server_cpus, PostgreSQL on $pg_cpus, load on $load_cpus; load average $(cut -d' ' -f1-3 /proc/loadavg); server $app_bin"
start_pg -cpus "$pg_cpus" -c max_connections=300 -c fsync=off -c synchronous_commit=off \
  -c full_page_writes=off -c shared_preload_libraries=pg_stat_statements -c shared_buffers=512MB
make_blog() {
  local db=$1 articles=$2 started=$SECONDS
  psql_db -d postgres -c "CREATE DATABASE $db"
  PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=$db ./scripts/migrate >/dev/null
  psql_db -d "$db" -v articles="$articles" -f bench/scale/blog.sql >/dev/null
  psql_db -d "$db" -c 'CREATE EXTENSION IF NOT EXISTS pg_stat_statements' >/dev/null
  say "made $db: $articles articles in $((SECONDS - started)) s"
}
for n in 100 1000 2000 10000; do make_blog "blog$n" "$n"; done

# --- The server on the blog database $1, with more settings as further arguments.
site_from=${BENCH_SCALE_SITE:-.}
make_site
rm -rf "$site/web" "$site/internal/templates"
cp -r "$site_from/web" "$site/web"
cp -r "$site_from/internal/templates" "$site/internal/templates"
serve() {
  local db=$1
  shift
  [ -z "${app_pid:-}" ] || stop_app
  site_env 64 DB_MAX_CONN_LIFETIME=300 DB_MAX_IDLE_CONN_LIFETIME=60 "PUBLIC_URL=http://127.0.0.1:$app_port" "$@"
  sed -i "s/^DB_NAME=.*/DB_NAME=$db/" "$site/.env"
  start_app scale "$app_bin" "$server_cpus"
}
url() { echo "http://127.0.0.1:$app_port$1"; }
metric() {
  curl -sS -H "Authorization: Basic $auth" -H 'Accept: text/plain;version=0.0.4' "$(url /metrics)" |
    awk -v name="$1" '$1 == name {print $2}'
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
# wrk on the load cores; prints "req/s p99-ms non2xx".
measure() {
  local conns=$1
  shift
  taskset -c "$load_cpus" wrk -t4 -c"$conns" -d"$seconds"s --latency "$@" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^Requests\/sec:/ {r = $2} $1 == "99%" {p = ms($2)} /Non-2xx or 3xx responses:/ {b = $NF}
    END {printf "%s %.2f %d\n", r, p, b}'
}
# The urlencoded form that saves article `url` of database $1 as it stands (with its tags), and
# its id, into $work/save.form and save_path; $work/retitled.form saves it with a mark in its
# title.
save_form() {
  local db=$1 article=$2
  psql_db -d "$db" -tA -F $'\t' -c "SELECT a.id, a.title, a.url, a.text, coalesce(a.preview_text, ''),
      coalesce(a.image, ''),
      to_char(a.publish_time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),
      (SELECT string_agg(tag_id::text, ',') FROM article_tag WHERE article_id = a.id)
    FROM article a WHERE a.url = '$article'" | /usr/bin/python3 -c '
import sys, urllib.parse
id_, title, url, text, preview, image, published, tags = sys.stdin.read().rstrip("\n").split("\t")
fields = [("title", title), ("url", url), ("text", text), ("preview_text", preview), ("image", image),
          ("publish_time", published), ("is_active", "on"), ("action", "save")]
fields += [("tag", t) for t in tags.split(",") if t]
open(sys.argv[1], "w").write(urllib.parse.urlencode(fields))
fields[0] = ("title", title + " (правка)")
open(sys.argv[2], "w").write(urllib.parse.urlencode(fields))
print(id_)' "$work/save.form" "$work/retitled.form" >"$work/save.id"
  save_path=/admin/article/edit/$(cat "$work/save.id")
}
# Saves the form $1 (default: the article as it stands).
save_once() {
  curl -sS -o /dev/null -w '%{http_code}' -H "Authorization: Basic $auth" \
    -H "Origin: http://127.0.0.1:$app_port" -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary "@${1:-$work/save.form}" "$(url "$save_path")"
}
# The calls of each statement of database $1 so far, "queryid calls" a line
# (pg_stat_statements), into file $2.
statements() {
  psql_db -d "$1" -tA -F ' ' -c "SELECT s.queryid, s.calls FROM pg_stat_statements s
    JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = '$1'" >"$2"
}
# The calls between snapshots $1 and $2 of the statements that ran between $3 and $4 (those of
# one build of the page: whatever else runs meanwhile, such as a periodic job, is left out).
build_calls() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
read = lambda p: {q: int(c) for q, c in (l.split() for l in open(p) if l.strip())}
before, after, one_before, one_after = (read(p) for p in sys.argv[1:5])
page = {q for q in one_after if one_after[q] > one_before.get(q, 0)}
print(sum(after.get(q, 0) - before.get(q, 0) for q in page))
PY
}

# --- Readers of / with a writer saving every 100 ms, against without: a writer of the text
# (the same form again and again) and one of the title (the form with and without a mark).
row_writer() {
  local n ratio_id ratio_br
  for n in 1000 10000; do
    serve "blog$n"
    save_form "blog$n" statya-1
    for writes in text title; do
      local forms=("$work/save.form")
      [ "$writes" = text ] || forms+=("$work/retitled.form")
      local ratios=()
      for coding in identity br; do
        local header=(-H "Accept-Encoding: $coding")
        measure 32 "${header[@]}" "$(url /)" >/dev/null  # warm
        read -r alone p99_alone bad_alone < <(measure 32 "${header[@]}" "$(url /)")
        /usr/bin/python3 "$probes" writer "$app_port" "$auth" "$save_path" "${forms[@]:0:1}" 100 "${forms[@]:1}" >"$work/writer.out" &
        local writer=$!
        read -r with p99_with bad_with < <(measure 32 "${header[@]}" "$(url /)")
        kill -TERM "$writer"
        wait "$writer" || true
        say "$n articles, GET / ($coding), a writer of the $writes: alone $alone req/s (p99 $p99_alone ms), with the writer $with req/s (p99 $p99_with ms, $bad_with non-2xx); writer: $(cat "$work/writer.out")"
        ratios+=("$(awk -v a="$alone" -v b="$with" 'BEGIN {printf "%.2f", a ? b / a : 0}')")
      done
      record "writer$n-$writes ${ratios[0]} / ${ratios[1]}"
    done
    # The title is as it was.
    save_once >/dev/null
  done
}

# --- 128 simultaneous GET / after a save, 10,000 articles.
row_burst() {
  serve blog10000
  save_form blog10000 statya-1
  curl -sS -o /dev/null "$(url /)"
  local saved one burst
  # Saves that change the title, which the main page shows: each empties every page.
  saved=$(save_once "$work/retitled.form")
  [ "$saved" = 302 ] || say "the save answered $saved, not 302: nothing was flushed"
  statements blog10000 "$work/one.before"
  curl -sS -o /dev/null "$(url /)"
  statements blog10000 "$work/one.after"
  one=$(build_calls "$work/one.before" "$work/one.after" "$work/one.before" "$work/one.after")
  save_once >/dev/null  # the title as it was
  statements blog10000 "$work/burst.before"
  read -r last codes < <(/usr/bin/python3 "$probes" burst "$app_port" / 128)
  statements blog10000 "$work/burst.after"
  burst=$(build_calls "$work/burst.before" "$work/burst.after" "$work/one.before" "$work/one.after")
  say "128 simultaneous GET / after a save: $burst statements ($one per build), the last answer after $last ms ($codes)"
  record "burst $(awk -v b="$burst" -v o="$one" 'BEGIN {printf "%.0f", o ? b / o : 0}')"
}

# --- The longest /healthz stall while a large page gets its first br answer.
row_stall() {
  serve blog10000
  local tag
  tag=$(psql_db -d blog10000 -tA -c "SELECT t.url FROM tag t JOIN article_tag at ON at.tag_id = t.id
    GROUP BY t.url ORDER BY count(*) DESC, t.url LIMIT 1")
  local size
  size=$(curl -sS -o /dev/null -w '%{size_download}' "$(url "/tag/$tag")")
  read -r before during own < <(/usr/bin/python3 "$probes" stall "$app_port" 8 "/tag/$tag" 'Accept-Encoding: br')
  say "/tag/$tag ($size bytes) with br for the first time: it took $own ms; longest /healthz probe $during ms (before it: $before ms)"
  record "stall $during (the probes alone: $before; the answer itself: $own)"
}

# --- The cold article page: CPU per page at 10,000 articles over that at 100. cold_cpu DB sets
# cold (server us, PostgreSQL us, pages/s) in this shell, where the server it starts belongs.
cold_cpu() {
  local db=$1 pg_pid before after rps p99 bad
  serve "$db" PAGE_CACHE=off
  pg_pid=$(head -n 1 "$work/pg/postmaster.pid")
  measure 16 "$(url /article/statya-50)" >/dev/null
  read -r -a before < <(cpu_ticks "$app_pid" "tree:$pg_pid")
  read -r rps p99 bad < <(measure 16 "$(url /article/statya-50)")
  read -r -a after < <(cpu_ticks "$app_pid" "tree:$pg_pid")
  [ "$bad" = 0 ] || say "$db: $bad of the cold pages were not 2xx"
  read -r -a cold < <(awk -v r="$rps" -v s="$seconds" -v a=$((after[0] - before[0])) \
    -v p=$((after[1] - before[1])) -v us="$tick_us" \
    'BEGIN {n = r * s; printf "%.0f %.0f %.0f\n", n ? a * us / n : 0, n ? p * us / n : 0, r}')
}
row_cold() {
  local small big
  cold_cpu blog100
  small=("${cold[@]}")
  cold_cpu blog10000
  big=("${cold[@]}")
  say "cold article page: at 100 articles server ${small[0]} us + PostgreSQL ${small[1]} us (${small[2]} pages/s); at 10,000 ${big[0]} us + ${big[1]} us (${big[2]} pages/s)"
  record "cold $(awk -v a=$((small[0] + small[1])) -v b=$((big[0] + big[1])) 'BEGIN {printf "%.2f", a ? b / a : 0}')"
}

row_admin() {
  serve blog10000
  read -r median p90 < <(/usr/bin/python3 "$probes" timed "$app_port" 10 /admin "Authorization: Basic $auth")
  say "/admin at 10,000 articles: median $median ms, p90 $p90 ms"
  record "admin $median"
}

# The 20 most frequent words of the corpus (blog.sql draws the first ones most often).
common_query() {
  /usr/bin/python3 -c 'import urllib.parse, re
words = open("bench/scale/blog.sql").read().split("string_to_array(")[1].split("\x27 \x27))")[0]
words = re.findall(r"[а-яё]+", words)[:20]
print("/search?q=" + urllib.parse.quote(" ".join(words)))'
}
row_search() {
  serve blog2000
  local path
  path=$(common_query)
  read -r median p90 < <(/usr/bin/python3 "$probes" timed "$app_port" 10 "$path")
  say "search of the 20 most frequent words at 2,000 articles: median $median ms, p90 $p90 ms"
  record "search $median"
}

row_hostile() {
  serve blog2000
  local path
  path=$(common_query)
  psql_db -d blog2000 -tA -c "SELECT '/article/' || url FROM article ORDER BY random()" >"$work/articles.txt"
  read -r failed checks p99 fetched codes < <(/usr/bin/python3 "$probes" hostile "$app_port" 30 10 "$path" "$work/articles.txt")
  say "30 connections looping the search for 10 s: /readyz failed $failed of $checks; $fetched uncached articles, p99 $p99 ms; searches: $codes"
  record "hostile $failed of $checks; $p99 ms"
}

row_memory() {
  serve blog10000 PAGE_CACHE_MAX_MB=256
  {
    echo /
    psql_db -d blog10000 -tA -c "SELECT '/article/' || url FROM article"
    psql_db -d blog10000 -tA -c "SELECT '/tag/' || url FROM tag"
  } >"$work/pages.txt"
  local visited
  visited=$(/usr/bin/python3 "$probes" visit "$app_port" 16 "$work/pages.txt")
  say "visited every page (identity): $visited"
  visited=$(/usr/bin/python3 "$probes" visit "$app_port" 16 "$work/pages.txt" 'Accept-Encoding: br')
  say "visited every page (br): $visited"
  # The best forms are made in the background: wait until the count stops growing.
  local bytes previous=-1 rss
  for _ in $(seq 1 120); do
    bytes=$(metric quorvale_page_cache_bytes)
    [ "$bytes" = "$previous" ] && break
    previous=$bytes
    sleep 1
  done
  rss=$(rss_kib)
  say "after every page of 10,000 articles: RSS $((rss / 1024)) MiB, quorvale_page_cache_bytes $(awk -v b="$bytes" 'BEGIN {printf "%.0f", b / 1048576}') MiB"
  record "memory $(awk -v r="$rss" -v b="$bytes" 'BEGIN {printf "%.2f", b ? r * 1024 / b : 0}')"
}

row_picture() {
  serve blog100
  local hash
  hash=$(/usr/bin/python3 - "$work/picture.sql" <<'PY'
import hashlib, os, sys
data = b"\x89PNG\r\n\x1a\n" + os.urandom(4 * 1024 * 1024 - 8)
digest = hashlib.sha256(data).hexdigest()
open(sys.argv[1], "w").write(
    f"INSERT INTO media (hash, type, size, bytes) VALUES ('{digest}', 'image/png', {len(data)}, "
    f"decode('{data.hex()}', 'hex'));\n")
print(digest)
PY
)
  psql_db -d blog100 -f "$work/picture.sql" >/dev/null
  curl -sS -o /dev/null "$(url "/media/$hash.png")"
  local before after
  before=$(rss_kib)
  mkfifo "$work/hold"
  /usr/bin/python3 "$probes" slow "$app_port" "/media/$hash.png" 600 <"$work/hold" >"$work/slow.out" &
  local readers=$!
  exec 7>"$work/hold"
  for _ in $(seq 1 600); do grep -q ready "$work/slow.out" 2>/dev/null && break; sleep 0.1; done
  # Whatever the server holds for them it holds now; wait for the figure to settle.
  local previous=0
  for _ in $(seq 1 20); do
    after=$(rss_kib)
    [ "$after" -le "$previous" ] && break
    previous=$after
    sleep 0.5
  done
  exec 7>&-
  wait "$readers" || true
  say "600 connections asking for a 4 MiB picture, reading nothing: RSS $((before / 1024)) MiB before, $((after / 1024)) MiB with them"
  record "picture +$(((after - before) / 1024)) MiB"
}

# --- The cached article page against the zero-work server, on 4 and on 2 cores.
row_zero() {
  local n cells=()
  for n in 4 2; do
    local cores
    cores=$(cpu_list "${cpus[@]:0:$n}")
    [ -z "${app_pid:-}" ] || stop_app
    site_env 64 "PUBLIC_URL=http://127.0.0.1:$app_port"
    sed -i "s/^DB_NAME=.*/DB_NAME=blog100/" "$site/.env"
    start_app scale "$app_bin" "$cores"
    local path=/article/statya-1
    curl -sS -o /dev/null "$(url "$path")"
    /usr/bin/python3 bench/lib/response_bytes.py "$app_port" "$path" "$work/answer.bin"
    local zero_port
    zero_port=$(free_port)
    taskset -a -c "$cores" "$zero_bin" "$zero_port" "$n" "$work/answer.bin" &
    local zero=$!
    pids+=("$zero")
    wait_port "$zero_port"
    local a=() b=() rps p99 bad
    for round in 1 2; do
      read -r rps p99 bad < <(measure 128 "$(url "$path")")
      a+=("$rps")
      read -r rps p99 bad < <(measure 128 "http://127.0.0.1:$zero_port$path")
      b+=("$rps")
    done
    kill "$zero"
    wait "$zero" 2>/dev/null || true
    say "$n cores, cached article page ($(stat -c %s "$work/answer.bin") bytes an answer): ours ${a[*]} req/s, the zero-work server ${b[*]} req/s"
    cells+=("$(awk -v a1="${a[0]}" -v a2="${a[1]}" -v b1="${b[0]}" -v b2="${b[1]}" 'BEGIN {printf "%.2f", (b1 + b2) ? (a1 + a2) / (b1 + b2) : 0}')")
  done
  record "zero ${cells[0]} / ${cells[1]}"
}

for row in $rows; do
  say "row $row; load average $(cut -d' ' -f1 /proc/loadavg)"
  "row_$row" || say "row $row did not finish"
done
[ -z "${app_pid:-}" ] || stop_app

echo "bench/scale: the goal table (one run; the issue's figures beside)"
/usr/bin/python3 - "$results" <<'PY'
import sys
got = {}
for line in open(sys.argv[1]):
    name, _, value = line.rstrip("\n").partition(" ")
    got[name] = value
table = [
    ("readers of / with a writer saving every 100 ms / without, 1,000 articles, identity / br", "writer1000-text", "0.35 / 0.03", ">= 0.8 / >= 0.8"),
    ("same at 10,000 articles", "writer10000-text", "0.5-0.9 / 0.01-0.02", ">= 0.7 / >= 0.7"),
    ("(the same, 1,000 articles, each save changing the title: every page emptied)", "writer1000-title", "-", "-"),
    ("(the same, 10,000 articles, each save changing the title)", "writer10000-title", "-", "-"),
    ("builds for 128 simultaneous GET / after a flush", "burst", "128", "1"),
    ("longest stall of a /healthz probe while a large page gets its first br answer (ms)", "stall", "450", "<= 5"),
    ("cold article page at 10,000 articles / at 100 (server + PostgreSQL time)", "cold", "~70", "<= 1.5"),
    ("admin list at 10,000 articles (ms)", "admin", "~580", "<= 10"),
    ("20-common-word search at 2,000 articles (ms)", "search", "470", "<= 50"),
    ("30 hostile search connections: /readyz failures; uncached article p99", "hostile", "21 of 33; 1.1 s", "0; <= 20 ms"),
    ("RSS after every page of 10,000 articles visited (budget 256 MB) / reported cache bytes", "memory", "3.7", "<= 1.3"),
    ("RSS growth, 600 connections requesting a 4 MiB picture and not reading", "picture", "+2.5 GB", "<= +100 MB"),
    ("cached article page / the zero-work server, 4 / 2 cores (rate)", "zero", "0.81-0.86 / 0.91-0.99", ">= 0.95 / >= 0.95"),
]
print("| figure | today (issue) | this run | goal |")
print("|---|---|---|---|")
for label, key, today, goal in table:
    print(f"| {label} | {today} | {got.get(key, '-')} | {goal} |")
PY
