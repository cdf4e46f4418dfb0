#!/usr/bin/env bash
# What a cold article page costs as the blog grows: blogs of 100 and 10,000 published articles
# (14 KB bodies, 3 of 50 tags each), the server started with PAGE_CACHE=off so that every GET
# builds its page from the database, wrk asking for the articles in turn. Prints, per size, the
# pages per second and the CPU time per page of the server and of PostgreSQL (every backend),
# each statement the page sent with its time in PostgreSQL (EXPLAIN ANALYZE, the mean of a
# few runs), and at the end the ratio of the largest blog's cost per page to the smallest's.
# Starts and stops everything it starts; never fails on speed.
#
#   bench/grow/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_GROW_SIZES (default "100 10000"), BENCH_GROW_SECONDS (each of the two
#              rounds per size, default 5).
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/grow/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
sizes=${BENCH_GROW_SIZES:-"100 10000"}
seconds=${BENCH_GROW_SECONDS:-5}
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/grow: $app_bin is not built"; exit 1; }
command -v wrk >/dev/null || { echo "bench/grow: wrk missing (scripts/setup installs it)"; exit 1; }

bench_workdir grow
tick_us=$((1000000 / $(getconf CLK_TCK)))
cpu_ticks() { /usr/bin/python3 bench/app/cpu_ticks.py "$@"; }

start_pg -c max_connections=100 -c fsync=off -c synchronous_commit=off -c full_page_writes=off
pg_pid=$(head -n 1 "$work/pg/postmaster.pid")
create_blog_db
psql_db -d blog -c "INSERT INTO tag (tag, url) SELECT 'Тег ' || n, 'tag-' || n
  FROM generate_series(1, 50) AS n" >/dev/null

# Articles FROM..TO, published every three hours from 2020 on; article n carries three
# different tags picked from n.
add_articles() {
  psql_db -d blog -c "INSERT INTO article (url, publish_time, title, image, text, preview_text,
      meta_keywords, meta_desc, is_active)
    SELECT 'article-' || n, timestamptz '2020-01-01 00:00+00' + n * interval '3 hours',
      'Статья номер ' || n, '/img/articles/page-cache.svg',
      repeat('<p>Абзац статьи ' || n || ' о программировании на C++ и о PostgreSQL.</p>', 190),
      'Анонс статьи ' || n, 'c++, postgresql', 'Описание статьи ' || n, true
    FROM generate_series($1, $2) AS n" >/dev/null
  psql_db -d blog -c "INSERT INTO article_tag (article_id, tag_id)
    SELECT a.id, t.id FROM article a,
      LATERAL (VALUES ((a.id * 7) % 50), ((a.id * 7 + 1 + a.id % 16) % 50),
                      ((a.id * 7 + 18 + a.id % 15) % 50)) AS k(n), tag t
    WHERE t.url = 'tag-' || (k.n + 1) AND a.url IN (SELECT 'article-' || n FROM generate_series($1, $2) AS n)" >/dev/null
  psql_db -d blog -c 'VACUUM (ANALYZE)' >/dev/null
}

make_site
site_env 16 PAGE_CACHE=off
have=0
results=()
for size in $sizes; do
  [ "$size" -gt "$have" ] && add_articles $((have + 1)) "$size" && have=$size
  # Article paths in a shuffled order, so that the pages asked for are spread over the blog.
  psql_db -d blog -tA -c "SELECT '/article/' || url FROM article ORDER BY md5(url) LIMIT 2000" \
    >"$work/paths.txt"
  start_app grow "$app_bin"
  url=http://127.0.0.1:$app_port
  wrk -t2 -c8 -d1s -s bench/grow/articles.lua "$url" -- "$work/paths.txt" >/dev/null
  pages=0 app_t=0 pg_t=0
  for round in 1 2; do
    read -r -a before < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    out=$(wrk -t2 -c8 -d"${seconds}s" -s bench/grow/articles.lua "$url" -- "$work/paths.txt")
    read -r -a after < <(cpu_ticks "$app_pid" "tree:$pg_pid")
    n=$(awk '/ requests in / {print $1}' <<<"$out")
    bad=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
    printf '  %6d articles, round %d: %s pages/s%s\n' "$size" "$round" \
      "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" "${bad:+ ($bad non-2xx/3xx)}"
    pages=$((pages + n)) app_t=$((app_t + after[0] - before[0])) pg_t=$((pg_t + after[1] - before[1]))
  done
  # One more page with every statement logged (not during the rounds: logging costs), so that
  # the page's own statements can be read back with their values and explained.
  log_from=$(stat -c %s "$work/pg/server.log")
  psql_db -d postgres -c 'ALTER SYSTEM SET log_min_duration_statement = 0' -c 'SELECT pg_reload_conf()' >/dev/null
  curl -sS -o /dev/null "$url$(head -n 1 "$work/paths.txt")"
  psql_db -d postgres -c 'ALTER SYSTEM RESET log_min_duration_statement' -c 'SELECT pg_reload_conf()' >/dev/null
  stop_app
  read -r app_us pg_us < <(awk -v n="$pages" -v a="$app_t" -v p="$pg_t" -v us="$tick_us" \
    'BEGIN {printf "%.0f %.0f\n", a * us / n, p * us / n}')
  echo "bench/grow: $size articles: CPU per cold article page: server $app_us us, PostgreSQL $pg_us us, together $((app_us + pg_us)) us"
  results+=("$size:$((app_us + pg_us))")
  echo "  the page's statements in PostgreSQL (EXPLAIN ANALYZE, mean of 5 runs):"
  tail -c +$((log_from + 1)) "$work/pg/server.log" >"$work/page.log"
  /usr/bin/python3 bench/grow/explain.py "$work/page.log" "$pg_port" | sed 's/^/    /'
done
first=${results[0]} last=${results[-1]}
awk -v a="${first#*:}" -v b="${last#*:}" -v sa="${first%%:*}" -v sb="${last%%:*}" \
  'BEGIN {printf "bench/grow: cold article page at %d articles / at %d (server + PostgreSQL CPU per page): %.2f\n", sb, sa, a ? b / a : 0}'
