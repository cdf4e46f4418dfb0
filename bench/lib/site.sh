# Sourced by the benchmark scripts that run the real server (bin/app) from the repository root:
# a temporary folder that goes at exit with everything started for it, a private PostgreSQL
# on loopback with the blog's schema, and the server laid out as in production.
#
#   bench_workdir NAME    work=/tmp/quorvale-bench-NAME.XXXXXX and pids=(); at exit every
#                         process in pids is stopped, then the cluster under $work/pg, and
#                         $work is removed
#   free_port             a TCP port that nothing listens on just now
#   random_text N         N random letters and digits
#   start_pg [-cpus LIST] OPTIONS...
#                         a cluster in $work/pg on a free port (pg_port), with the server
#                         options given ("-c fsync=off"), held to the taskset list LIST when
#                         given (its backends inherit it); PGPASSWORD is exported and psql_db
#                         runs psql on it, stopping at the first error ("psql_db -d blog ...")
#   create_blog_db        the database blog with the migrations applied (no rows)
#   demo_pg [CPUS]        start_pg (on CPUS) tuned for load, the blog database with the demo
#                         data and 64 tags "bench-flush-N" that flushing edits rewrite, and the
#                         database pgbench (scale 1); sets flush_tag_id and article_url (the
#                         newest published article)
#   make_site             site=$work/site: cmd/app (the server's working directory), web and
#                         internal/templates as the relative defaults expect them; app_port is
#                         a free port. The caller writes $site/.env, or calls demo_site.
#   site_env POOL [LINES...]
#                         writes $site/.env for the database of start_pg: the port, the pool of
#                         POOL connections, the administrator "admin" with a random password
#                         (admin_password; auth is the Base64 of "admin:password"), then LINES
#                         and SITE_EXTRA_ENV
#   demo_site [POOL]      make_site and site_env for a site under load (a pool of POOL, 64)
#   start_app NAME BIN [CPUS]
#                         starts BIN in $site/cmd/app (standard error to $site/stderr.txt),
#                         every thread held to CPUS when given (taskset -a), and waits until
#                         app_port takes connections; sets app_pid and adds it to pids. Exits
#                         naming NAME, with the server's log, if the server ended.
#   stop_app              stops the server start_app started and waits for it
#   wait_port PORT        waits until an HTTP server answers on PORT (false after 10 s)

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
  local pin=()
  if [ "${1:-}" = -cpus ]; then
    pin=(taskset -c "$2")
    shift 2
  fi
  pg_port=$(free_port)
  "${pin[@]}" ./scripts/pg start "$work/pg" "$pg_port" "$@" >/dev/null
  PGPASSWORD=$(cat "$work/pg.password")
  export PGPASSWORD
}

psql_db() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U blog "$@"; }

create_blog_db() {
  psql_db -d postgres -c 'CREATE DATABASE blog'
  PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=blog ./scripts/migrate >/dev/null
}

# A throwaway cluster with the demo blog, 64 tags of the benchmarks' own (flush_tag_id is the
# first) and a pgbench database; article_url is the newest published article. $1: the cores
# to hold it to (empty: any); more arguments: more PostgreSQL settings (-c name=value).
demo_pg() {
  local cpus=()
  [ -n "${1:-}" ] && cpus=(-cpus "$1")
  shift || true
  start_pg "${cpus[@]}" -c max_connections=200 -c fsync=off -c synchronous_commit=off \
    -c full_page_writes=off "$@"
  create_blog_db
  psql_db -d blog -f db/demo.sql >/dev/null
  psql_db -d blog -c "INSERT INTO tag (tag, url)
    SELECT 'bench-' || n, 'bench-flush-' || n FROM generate_series(0, 63) AS n ORDER BY n"
  flush_tag_id=$(psql_db -d blog -tA -c "SELECT id FROM tag WHERE url = 'bench-flush-0'")
  article_url=$(psql_db -d blog -tA -c \
    "SELECT url FROM article WHERE is_active ORDER BY publish_time DESC LIMIT 1")
  psql_db -d postgres -c 'CREATE DATABASE pgbench'
  /usr/lib/postgresql/15/bin/pgbench -i -q -s 1 -h 127.0.0.1 -p "$pg_port" -U blog pgbench \
    >"$work/pgbench-init.log" 2>&1 || { cat "$work/pgbench-init.log"; return 1; }
}

make_site() {
  site=$work/site
  mkdir -p "$site/cmd/app" "$site/internal"
  cp -r web "$site/web"
  cp -r internal/templates "$site/internal/templates"
  app_port=$(free_port)
}

site_env() {
  local pool=$1
  shift
  admin_password=$(random_text 24)
  {
    cat <<ENV
APP_PORT=$app_port
DB_HOST=127.0.0.1
DB_PORT=$pg_port
DB_NAME=blog
DB_USER=blog
DB_PASSWORD=$PGPASSWORD
DB_MAX_OPEN_CONNS=$pool
DB_MAX_IDLE_CONNS=$pool
BASIC_AUTH_USER=admin
BASIC_AUTH_PASSWORD=$admin_password
STATIC_VERSION=1
ENV
    [ $# -eq 0 ] || printf '%s\n' "$@"
    [ -z "${SITE_EXTRA_ENV:-}" ] || printf '%s\n' "$SITE_EXTRA_ENV"
  } >"$site/.env"
  chmod 600 "$site/.env"
  auth=$(printf 'admin:%s' "$admin_password" | base64 -w0)
}

# The settings of a public site under load: pooled connections kept, the cross-origin and
# token settings filled in.
demo_site() {
  make_site
  site_env "${1:-64}" DB_MAX_CONN_LIFETIME=300 DB_MAX_IDLE_CONN_LIFETIME=60 \
    "CORS_ALLOW_ORIGING=http://127.0.0.1:$app_port" CORS_ALLOW_METHODS=GET,HEAD \
    "JWT_SECRET_KEY=$(random_text 32)" JWT_LIFETIME=3600
}

start_app() {
  local name=$1 bin=$2 pin=()
  [ -n "${3:-}" ] && pin=(taskset -a -c "$3")
  (cd "$site/cmd/app" && exec "${pin[@]}" "$bin") 2>"$site/stderr.txt" >/dev/null </dev/null &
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

wait_port() {
  for _ in $(seq 1 200); do
    curl -sS -o /dev/null "http://127.0.0.1:$1/" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: nothing answers on port $1"
  return 1
}
