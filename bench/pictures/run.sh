#!/usr/bin/env bash
# Pictures through the real server (bin/app) against a private PostgreSQL on loopback:
#   1. one phone photo (12 megapixels, 3.7 MB, with EXIF and GPS) uploaded alone, then
#      BENCH_PICTURES_UPLOADS (default 200) at once: their statuses and the server's memory
#      (the largest VmRSS seen while they ran, VmHWM, VmRSS after);
#   2. the demo blog (db/demo.sql): what its main page weighs in Chromium at a phone's width
#      (1x and 3x) and a desktop's, with its raster covers as they were uploaded (each the
#      whole 1600-pixel picture), then once `media refresh` has made their copies; and with
#      every cover one 3000 × 2000 photo of about 1.4 MB.
# Starts and stops everything it starts, removes its temporary folder, prints figures and
# never fails on speed.
#
#   bench/pictures/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/pictures/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
app_bin=$build/bin/app
[ -x "$app_bin" ] && [ -x "$build/bin/bench_photo" ] || { echo "bench/pictures: $build is not built"; exit 1; }
uploads=${BENCH_PICTURES_UPLOADS:-200}

bench_workdir pictures
start_pg -c fsync=off -c synchronous_commit=off
create_blog_db
make_site
site_env 16
"$build/bin/bench_photo" >"$work/photo.jpg"
echo "bench/pictures: $(nproc) hardware threads, load average $(cut -d' ' -f1-3 /proc/loadavg)"

for n in 1 "$uploads"; do
  start_app pictures "$app_bin"
  /usr/bin/python3 bench/pictures/uploads.py "$app_port" "$app_pid" "$auth" "$work/photo.jpg" "$n"
  stop_app
done

psql_db -d postgres -c "DROP DATABASE blog" >/dev/null
create_blog_db
psql_db -d blog -f db/demo.sql >/dev/null
echo "bench/pictures: the demo's covers as uploaded, without copies"
start_app pictures "$app_bin"
node bench/pictures/weight.js "http://127.0.0.1:$app_port" /
stop_app
(cd "$site/cmd/app" && "$app_bin" media refresh | sed 's/^/bench\/pictures: /')
echo "bench/pictures: the demo's covers with their copies"
start_app pictures "$app_bin"
node bench/pictures/weight.js "http://127.0.0.1:$app_port" /
"$build/bin/bench_photo" 3000 2000 1400000 >"$work/cover.jpg"
cover=$(curl -s -H "Authorization: Basic $auth" -H "Accept: application/json" \
  -F "file=@$work/cover.jpg;type=image/jpeg" "http://127.0.0.1:$app_port/admin/media" |
  sed -E 's/.*"url":"([^"]*)".*/\1/')
psql_db -d blog -c "UPDATE article SET image = '$cover'" >/dev/null
# Started again: the pages it kept show the covers before the change.
stop_app
start_app pictures "$app_bin"
echo "bench/pictures: every cover a 3000 x 2000 photo of $(stat -c %s "$work/cover.jpg") bytes ($cover)"
node bench/pictures/weight.js "http://127.0.0.1:$app_port" /
stop_app
