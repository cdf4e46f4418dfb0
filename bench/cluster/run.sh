#!/usr/bin/env bash
# Several instances on one PostgreSQL: how fast a write through one instance reaches another
# one's cached page, and what a rolling restart behind nginx costs the readers.
#
#  1. Propagation: two instances (bin/app) on a private PostgreSQL with the demo blog; 200
#     writes through A, each followed by B's article page until it shows the write
#     (bench/cluster/propagation.py); p50 and p99 in milliseconds.
#  2. Rolling restart: nginx (Debian's nginx-light, the balancing of deploy/nginx) in front of
#     both; wrk reads the main page through it for BENCH_ROLL_SECONDS (default 20) while each
#     instance in turn gets SIGTERM, exits, is started again and waits for /readyz; the
#     requests wrk counted and the failed ones (non-2xx answers and socket errors).
#
# Starts and stops everything it starts (by process id); never fails on speed.
#
#   bench/cluster/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
#
# Environment: BENCH_WRITES (default 200), BENCH_ROLL_SECONDS (default 20).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/cluster/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
writes=${BENCH_WRITES:-200}
roll_seconds=${BENCH_ROLL_SECONDS:-20}
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/cluster: $app_bin is not built"; exit 1; }

work=$(mktemp -d /tmp/quorvale-bench-cluster.XXXXXX)
chmod 755 "$work"
declare -A app_pids=()
other_pids=()
cleanup() {
  for pid in "${app_pids[@]}" "${other_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${app_pids[@]}" "${other_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ./scripts/pg stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

pg_port=$(free_port)
./scripts/pg start "$work/pg" "$pg_port" -c max_connections=200 -c fsync=off >/dev/null
export PGPASSWORD=$(cat "$work/pg.password")
psql_db() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U blog "$@"; }
psql_db -d postgres -c 'CREATE DATABASE blog'
PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=blog ./scripts/migrate >/dev/null
psql_db -d blog -f db/demo.sql >/dev/null
article=$(psql_db -d blog -tA -c "INSERT INTO article (url, publish_time, title, text, is_active)
  VALUES ('bench', now(), 'Замер', '<p>Текст</p>', true) RETURNING id" | head -n 1)
tag=$(psql_db -d blog -tA -c "SELECT id FROM tag ORDER BY id LIMIT 1")
psql_db -d blog -c "INSERT INTO article_tag (article_id, tag_id) VALUES ($article, $tag)"

site=$work/site
mkdir -p "$site/cmd/app" "$site/internal"
cp -r web "$site/web"
cp -r internal/templates "$site/internal/templates"
password=bench-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
auth="Basic $(printf 'admin:%s' "$password" | base64 -w0)"
proxy_port=$(free_port)
ports=("$(free_port)" "$(free_port)")

# Instance I on ports[I]: the settings of .env.example with the database filled in, on
# loopback; pages kept an hour without the listener, so only it can bring a write along.
start_instance() {
  local i=$1 conf=$work/$1.env
  sed -e "s/^APP_PORT=.*/APP_PORT=${ports[$i]}/" -e "s/^DB_PORT=.*/DB_PORT=$pg_port/" \
    -e "s/^DB_PASSWORD=.*/DB_PASSWORD=$PGPASSWORD/" -e "s/^BASIC_AUTH_PASSWORD=.*/BASIC_AUTH_PASSWORD=$password/" \
    -e "s|^PUBLIC_URL=.*|PUBLIC_URL=http://127.0.0.1:$proxy_port|" \
    -e "s/^APP_HOST=.*/APP_HOST=127.0.0.1/" -e "s/^CACHE_UNSYNCED_MAX_AGE=.*/CACHE_UNSYNCED_MAX_AGE=3600/" \
    .env.example >"$conf"
  chmod 600 "$conf"
  (cd "$site/cmd/app" && exec "$app_bin" -config "$conf") 2>>"$work/$i.log" >/dev/null </dev/null &
  app_pids[$i]=$!
  for _ in $(seq 1 400); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:${ports[$i]}/readyz")" = 200 ] && return 0
    kill -0 "${app_pids[$i]}" 2>/dev/null || { echo "bench/cluster: instance $i exited:"; cat "$work/$i.log"; exit 1; }
    sleep 0.025
  done
  echo "bench/cluster: instance $i never became ready"; exit 1
}
stop_instance() {
  kill -TERM "${app_pids[$1]}"
  wait "${app_pids[$1]}" || true
  unset "app_pids[$1]"
}
ulimit -n 8192 2>/dev/null || true
start_instance 0
start_instance 1

echo "bench/cluster: propagation ($writes writes)"
python3 bench/cluster/propagation.py "${ports[0]}" "${ports[1]}" "$article" "$tag" "$writes" "$auth"

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
mkdir -p "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<CONF
$([ "$(id -u)" -eq 0 ] && echo "user root;")
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  upstream quorvale {
    server 127.0.0.1:${ports[0]} max_fails=1 fail_timeout=2s;
    server 127.0.0.1:${ports[1]} max_fails=1 fail_timeout=2s;
    keepalive 64;
  }
  server {
    listen 127.0.0.1:$proxy_port;
    location / {
      proxy_pass http://quorvale;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      proxy_next_upstream error timeout http_502 http_503;
      proxy_connect_timeout 2s;
    }
  }
}
CONF
"$nginx_bin" -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
other_pids+=("$!")
for _ in $(seq 1 200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null && break
  sleep 0.025
done

echo "bench/cluster: rolling restart behind nginx (${roll_seconds} s of wrk, each instance restarted in turn)"
wrk -t4 -c32 -d"${roll_seconds}s" "http://127.0.0.1:$proxy_port/" >"$work/wrk.txt" 2>&1 &
wrk_pid=$!
other_pids+=("$wrk_pid")
step=$((roll_seconds / 5))
for i in 0 1; do
  sleep "$step"
  began=$(date +%s%N)
  stop_instance "$i"
  start_instance "$i"
  echo "  instance $i: stopped, started again and ready in $((($(date +%s%N) - began) / 1000000)) ms"
done
wait "$wrk_pid" || true
requests=$(sed -n -E 's/^ *([0-9]+) requests in .*/\1/p' "$work/wrk.txt")
non2xx=$(sed -n -E 's/^ *Non-2xx or 3xx responses: ([0-9]+).*/\1/p' "$work/wrk.txt")
errors=$(sed -n -E 's/^ *Socket errors: connect ([0-9]+), read ([0-9]+), write ([0-9]+), timeout ([0-9]+).*/\1 \2 \3 \4/p' "$work/wrk.txt")
socket_errors=0
for n in $errors; do socket_errors=$((socket_errors + n)); done
echo "  requests: ${requests:-?}, failed: $(( ${non2xx:-0} + socket_errors )) (non-2xx ${non2xx:-0}, socket errors $socket_errors)"
grep -E "Requests/sec|Latency" "$work/wrk.txt" | sed 's/^/  /'
