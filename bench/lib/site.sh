# Sourced by benchmark scripts: a throwaway PostgreSQL with the demo blog and a site folder for
# bin/app, laid out as in production (ROOT/cmd/app is the working directory).
#
#   site_pg WORK [CPUS]        starts PostgreSQL under WORK/pg on a free loopback port (held to
#                              the taskset list CPUS when given), creates the databases blog
#                              (migrated, the demo data and 64 tags "bench-flush-N" that the
#                              flushing edits rewrite) and pgbench (scale 1); sets pg_port,
#                              PGPASSWORD, flush_tag_id, article_url
#   site_folder WORK           writes WORK/site (.env, web, templates); sets app_port, auth
#                              (Base64 of the administrator's "user:password"), site
#   site_start [CPUS]          starts bin/app ($app_bin) from the site, held to CPUS when given
#                              (every thread: taskset -a); sets app_pid, waits for the port
#   psql_db ARGS...            psql on the bench cluster as its superuser
#   free_port, wait_port PORT
#
# The caller stops what it started: kill "$app_pid"; scripts/pg stop WORK/pg.
# Extra lines for the server's .env: SITE_EXTRA_ENV.

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
random_text() { head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c "$1"; }
wait_port() {
  for _ in $(seq 1 200); do
    curl -sS -o /dev/null "http://127.0.0.1:$1/" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: nothing answers on port $1"
  cat "${site:-/nonexistent}/stderr.txt" 2>/dev/null || true
  return 1
}
psql_db() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U blog "$@"; }

site_pg() {
  local work=$1 cpus=${2:-} pin=()
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  pg_port=$(free_port)
  "${pin[@]}" ./scripts/pg start "$work/pg" "$pg_port" -c max_connections=200 -c fsync=off \
    -c synchronous_commit=off -c full_page_writes=off >/dev/null
  PGPASSWORD=$(cat "$work/pg.password")
  export PGPASSWORD
  psql_db -d postgres -c 'CREATE DATABASE blog' -c 'CREATE DATABASE pgbench'
  PGHOST=127.0.0.1 PGPORT=$pg_port PGUSER=blog PGDATABASE=blog ./scripts/migrate >/dev/null
  psql_db -d blog -f db/demo.sql >/dev/null
  psql_db -d blog -c "INSERT INTO tag (tag, url)
    SELECT 'bench-' || n, 'bench-flush-' || n FROM generate_series(0, 63) AS n ORDER BY n"
  flush_tag_id=$(psql_db -d blog -tA -c "SELECT id FROM tag WHERE url = 'bench-flush-0'")
  article_url=$(psql_db -d blog -tA -c \
    "SELECT url FROM article WHERE is_active ORDER BY publish_time DESC LIMIT 1")
  /usr/lib/postgresql/15/bin/pgbench -i -q -s 1 -h 127.0.0.1 -p "$pg_port" -U blog pgbench \
    >"$work/pgbench-init.log" 2>&1 || { cat "$work/pgbench-init.log"; return 1; }
}

site_folder() {
  local work=$1 password
  site=$work/site
  mkdir -p "$site/cmd/app" "$site/internal"
  cp -r web "$site/web"
  cp -r internal/templates "$site/internal/templates"
  app_port=$(free_port)
  password=$(random_text 24)
  cat >"$site/.env" <<ENV
APP_PORT=$app_port
DB_HOST=127.0.0.1
DB_PORT=$pg_port
DB_NAME=blog
DB_USER=blog
DB_PASSWORD=$PGPASSWORD
DB_MAX_OPEN_CONNS=64
DB_MAX_IDLE_CONNS=64
DB_MAX_CONN_LIFETIME=300
DB_MAX_IDLE_CONN_LIFETIME=60
CORS_ALLOW_ORIGING=http://127.0.0.1:$app_port
CORS_ALLOW_METHODS=GET,HEAD
JWT_SECRET_KEY=$(random_text 32)
JWT_LIFETIME=3600
BASIC_AUTH_USER=admin
BASIC_AUTH_PASSWORD=$password
STATIC_VERSION=1
ENV
  [ -n "${SITE_EXTRA_ENV:-}" ] && printf '%s\n' "$SITE_EXTRA_ENV" >>"$site/.env"
  chmod 600 "$site/.env"
  auth=$(printf 'admin:%s' "$password" | base64 -w0)
}

site_start() {
  local cpus=${1:-} pin=()
  [ -n "$cpus" ] && pin=(taskset -a -c "$cpus")
  (cd "$site/cmd/app" && exec "${pin[@]}" "$app_bin") 2>"$site/stderr.txt" >/dev/null </dev/null &
  app_pid=$!
  wait_port "$app_port"
}
