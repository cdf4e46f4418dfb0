# Sourced by the benchmark scripts that run the real server (bin/app) from the repository root:
# a temporary folder that goes at exit with everything started for it, a private PostgreSQL
# on loopback with the blog's schema, and the server laid out as in production.
#
#   bench_workdir NAME    work=/tmp/quorvale-bench-NAME.XXXXXX and pids=(); at exit every
#                         process in pids is stopped, then the cluster under $work/pg, and
#                         $work is removed
#   free_port             a TCP port that nothing listens on just now
#   random_text N         N random letters and digits
#   start_pg OPTIONS...   a cluster in $work/pg on a free port (pg_port), with the server
#                         options given ("-c fsync=off"); PGPASSWORD is exported and psql_db
#                         runs psql on it, stopping at the first error ("psql_db -d blog ...")
#   create_blog_db        the database blog with the migrations applied (no rows)
#   make_site             site=$work/site: cmd/app (the server's working directory), web and
#                         internal/templates as the relative defaults expect them; app_port is
#                         a free port. The caller writes $site/.env.
#   start_app NAME BIN    starts BIN in $site/cmd/app (standard error to $site/stderr.txt) and
#                         waits until app_port takes connections; sets app_pid and adds it to
#                         pids. Exits naming NAME, with the server's log, if the server ended.
#   stop_app              stops the server start_app started and waits for it

bench_workdir() {
  work=$(mktemp -d "/tmp/quorvale-bench-$1.XXXXXX")
  chmod 755 "$work"
  pids=()
  trap _bench_cleanup EXIT
}

_bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ./scripts/pg stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
random_text() { head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c "$1"; }

start_pg() {
  pg_port=$(free_port)
  ./scripts/pg start "$work/pg" "$pg_port" "$@" >/dev/null
  PGPASSWORD=$(cat "$work/pg.password")
  export PGPASSWORD
}

psql_db() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U blog "$@"; }

create_blog_db() {
  psql_db -d postgres -c 'CREATE DATABASE blog'
  PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=blog ./scripts/migrate >/dev/null
}

make_site() {
  site=$work/site
  mkdir -p "$site/cmd/app" "$site/internal"
  cp -r web "$site/web"
  cp -r internal/templates "$site/internal/templates"
  app_port=$(free_port)
}

start_app() {
  local name=$1 bin=$2
  (cd "$site/cmd/app" && exec "$bin") 2>"$site/stderr.txt" >/dev/null </dev/null &
  app_pid=$!
  pids+=("$app_pid")
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$app_port") 2>/dev/null; then return 0; fi
    kill -0 "$app_pid" 2>/dev/null || { echo "bench/$name: the server exited:"; cat "$site/stderr.txt"; exit 1; }
    sleep 0.05
  done
  echo "bench/$name: the server does not take connections on port $app_port"
  cat "$site/stderr.txt"
  exit 1
}

stop_app() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  local kept=()
  for pid in "${pids[@]}"; do [ "$pid" = "$app_pid" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
  app_pid=
}
