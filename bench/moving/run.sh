#!/usr/bin/env bash
# The import of a generated WordPress export of 10,000 posts (bench/moving/wxr.py: bodies of
# about 3 KB, 3 tags and a category each) by `bin/app import wordpress` into an empty blog on
# a private PostgreSQL, then the same file again (every article found unchanged), then its
# export and the restore of that archive into another empty database: the wall time of each
# (/usr/bin/time), the import's peak memory, and the sizes. Never fails on speed.
#
#   bench/moving/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_MOVING_POSTS (default 10000).
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/moving/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
posts=${BENCH_MOVING_POSTS:-10000}
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/moving: $app_bin is not built"; exit 1; }

bench_workdir moving
start_pg -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c shared_buffers=256MB
create_blog_db
psql_db -d postgres -c 'CREATE DATABASE restored' >/dev/null
PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=restored ./scripts/migrate >/dev/null
make_site
site_env 8
sed 's/^DB_NAME=.*/DB_NAME=restored/' "$site/.env" >"$site/restored.env"

/usr/bin/python3 bench/moving/wxr.py "$posts" >"$work/export.xml"
echo "bench/moving: $posts posts, $(du -m "$work/export.xml" | cut -f1) MB of WXR"

# "LABEL: S s, M MB at most" from /usr/bin/time's output of one command.
timed() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" ||
    { echo "bench/moving: $label failed"; cat "$work/err"; exit 1; }
  read -r seconds kb <"$work/time"
  echo "bench/moving: $label: $seconds s, $((kb / 1024)) MB at most"
}

(cd "$site/cmd/app" && timed "import of $posts posts" "$app_bin" -config ../../.env import wordpress "$work/export.xml")
grep -m1 '^Статей' "$work/out"
(cd "$site/cmd/app" && timed "the same file again" "$app_bin" -config ../../.env import wordpress "$work/export.xml")
grep -m1 '^Статей' "$work/out"
(cd "$site/cmd/app" && timed "export" "$app_bin" -config ../../.env export "$work/blog.tar.gz")
echo "bench/moving: the archive: $(du -k "$work/blog.tar.gz" | cut -f1) KB"
(cd "$site/cmd/app" && timed "restore into an empty database" "$app_bin" -config ../../restored.env import archive "$work/blog.tar.gz")
