#!/usr/bin/env bash
# One listening socket handing connections to the I/O threads in turn, against one SO_REUSEPORT
# socket per thread, at 2, 4 and 15 cores (bench_http_server, a fixed 3.5 KB page). The server
# is held to the first N cores with as many threads, wrk to the others (at 15 cores and more
# than the machine has beyond them, wrk shares the server's cores: said in the line). Two loads:
# keep-alive connections (accepting is off the path) and a new connection per request.
#
#   bench/accept/run.sh BUILD_DIR      Environment: BENCH_ACCEPT_SECONDS (default 5),
#                                      BENCH_ACCEPT_CORES (default "2 4 15")
set -euo pipefail
build=${1:?usage: bench/accept/run.sh BUILD_DIR}
server_bin=$build/bin/bench_http_server
[ -x "$server_bin" ] || { echo "bench/accept: $server_bin not built"; exit 1; }
command -v wrk >/dev/null || { echo "bench/accept: wrk missing (scripts/setup installs it)"; exit 1; }
seconds=${BENCH_ACCEPT_SECONDS:-5}
read -r -a cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
cpu_list() { local IFS=,; echo "$*"; }
work=$(mktemp -d /tmp/bench-accept.XXXXXX)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
head -c 3500 /dev/zero | tr '\0' 'x' >"$work/page.html"
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

echo "bench/accept: ${#cpus[@]} cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for n in ${BENCH_ACCEPT_CORES:-2 4 15}; do
  [ "$n" -le "${#cpus[@]}" ] || { echo "  $n cores: the machine has ${#cpus[@]}; skipped"; continue; }
  server_cpus=$(cpu_list "${cpus[@]:0:$n}")
  if [ $((${#cpus[@]} - n)) -ge 2 ]; then
    load_cpus=$(cpu_list "${cpus[@]:$n}")
    where="wrk on cores $load_cpus"
  else
    load_cpus=$(cpu_list "${cpus[@]}")
    where="wrk on every core, the server's too"
  fi
  for mode in one reuseport; do
    port=$(free_port)
    taskset -a -c "$server_cpus" "$server_bin" "$port" "$work/page.html" "$n" "$mode" &
    server_pid=$!
    for _ in $(seq 1 100); do curl -fsS -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break; sleep 0.05; done
    for load in keep-alive close; do
      args=(-t8 -c128 -d"${seconds}"s --latency)
      [ "$load" = close ] && args+=(-H 'Connection: close')
      out=$(taskset -c "$load_cpus" wrk "${args[@]}" "http://127.0.0.1:$port/")
      printf '  %2d cores, %-9s %-10s %10s req/s  p99 %8s   (%s)\n' "$n" "$mode" "$load" \
        "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" "$where"
    done
    kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
    server_pid=
  done
done
