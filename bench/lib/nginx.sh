# Sourced by benchmark scripts: a throwaway nginx serving a folder on a loopback port.
#
#   start_nginx WORK_DIR ROOT PORT [DIRECTIVES]
#                                      writes WORK_DIR/nginx/nginx.conf, starts nginx in the
#                                      background and sets nginx_pid (the caller stops it);
#                                      DIRECTIVES go into the server block ("gzip_static on;")
#   NGINX_WORKERS                      worker_processes (default auto: one per host core)
#   NGINX_CPUS                         a taskset list nginx and its workers are held to
#
# Static files only, access log off, sendfile, keep-alive for the whole run: the ceiling a
# file server reaches with the same bytes.
start_nginx() {
  local work=$1 root=$2 port=$3 directives=${4:-}
  local nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes ${NGINX_WORKERS:-auto};
daemon off;
master_process on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  types { text/html html; }
  server {
    listen 127.0.0.1:$port;
    root $root;
    location / { index index.html; }
    $directives
  }
}
CONF
  local pin=()
  [ -n "${NGINX_CPUS:-}" ] && pin=(taskset -a -c "$NGINX_CPUS")
  "${pin[@]}" "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/start.log" &
  nginx_pid=$!
}
