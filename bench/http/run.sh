#!/usr/bin/env bash
# Load figures for platform/http: wrk against a tiny server answering a fixed 12 KB HTML page,
# and against a throwaway nginx serving the same bytes as a static file, alternating A B A B.
# Prints req/s, p50, p99 and server CPU time per request for every round, and the ratios of the
# means (ours / nginx).
#
#   bench/http/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
set -euo pipefail
source "$(dirname "$0")/../lib/nginx.sh"
build=${1:?usage: run.sh BUILD_DIR}
server_bin=$build/bin/bench_http_server
[ -x "$server_bin" ] || { echo "bench/http: $server_bin not built"; exit 1; }
command -v wrk >/dev/null || { echo "bench/http: wrk missing (scripts/setup installs it)"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "bench/http: nginx missing (scripts/setup installs nginx-light)"; exit 1; }

if [ -x "$build/bin/bench_http_router" ]; then
  echo "bench/http: router match"
  "$build/bin/bench_http_router" --benchmark_min_time=0.2 2>/dev/null | grep '^BM_' | sed 's/^/  /'
fi
if [ -x "$build/bin/bench_http_form" ]; then
  echo "bench/http: form decoding"
  "$build/bin/bench_http_form" --benchmark_min_time=0.2 2>/dev/null | grep '^BM_' | sed 's/^/  /'
fi

if [ -x "$build/bin/bench_http_alloc" ]; then
  "$build/bin/bench_http_alloc" | sed 's/^http alloc/bench\/http: allocations/'
fi

work=$(mktemp -d /tmp/bench-http.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A 12 KB (12288 bytes) HTML page, the same bytes for both servers.
/usr/bin/python3 - "$work/index.html" <<'PY'
import sys
head = "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>bench</title></head><body>\n"
tail = "</body></html>\n"
line = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n"
body = head
while len(body) + len(line) + len(tail) <= 12288:
    body += line
body += "<!--" + "x" * (12288 - len(body) - len(tail) - 7) + "-->"
body += tail
assert len(body) == 12288, len(body)
open(sys.argv[1], "w").write(body)
PY

ours_port=$(free_port)
"$server_bin" "$ours_port" "$work/index.html" &
ours_pid=$!
pids+=($ours_pid)

nginx_port=$(free_port)
start_nginx "$work" "$work" "$nginx_port"
pids+=($nginx_pid)

wait_port() {
  for _ in $(seq 1 100); do
    if curl -fsS -o /dev/null "http://127.0.0.1:$1/"; then return 0; fi
    sleep 0.1
  done
  echo "bench/http: nothing answers on port $1"; cat "$work/nginx/logs/"*.log 2>/dev/null || true
  exit 1
}
wait_port "$ours_port"
wait_port "$nginx_port"
cmp <(curl -fsS "http://127.0.0.1:$ours_port/") <(curl -fsS "http://127.0.0.1:$nginx_port/") \
  || { echo "bench/http: the two servers answer different bytes"; exit 1; }

# CPU clock ticks (user + system) used so far by a process and its children (nginx workers).
cpu_ticks() {
  local total=0 p
  for p in $1 $(pgrep -P "$1" || true); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat")))
  done
  echo "$total"
}

# Runs wrk once against port $1 served by process $2; prints "req/s p50 p99 cpu-us/request".
# CPU time per request is the steadier figure on a machine that also runs other work.
measure() {
  local out before after
  before=$(cpu_ticks "$2")
  out=$(wrk -t4 -c64 -d10s --latency "http://127.0.0.1:$1/")
  after=$(cpu_ticks "$2")
  local rps p50 p99 total cpu
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  total=$(awk '/requests in/ {print $1}' <<<"$out")
  cpu=$(/usr/bin/python3 -c "print(f'{($after - $before) * 1e6 / $(getconf CLK_TCK) / $total:.1f}')")
  echo "$rps $p50 $p99 $cpu"
}

echo "bench/http: wrk -t4 -c64 -d10s, 12288-byte page; A = platform/http, B = nginx $("$nginx_bin" -v 2>&1 | sed 's/.*\///')"
ours=()
theirs=()
ours_cpu=()
theirs_cpu=()
for round in 1 2; do
  read -r rps p50 p99 cpu < <(measure "$ours_port" "$ours_pid")
  printf '  round %d A platform/http  %10s req/s  p50 %8s  p99 %8s  cpu %6s us/req\n' \
    "$round" "$rps" "$p50" "$p99" "$cpu"
  ours+=("$rps")
  ours_cpu+=("$cpu")
  read -r rps p50 p99 cpu < <(measure "$nginx_port" "$nginx_pid")
  printf '  round %d B nginx          %10s req/s  p50 %8s  p99 %8s  cpu %6s us/req\n' \
    "$round" "$rps" "$p50" "$p99" "$cpu"
  theirs+=("$rps")
  theirs_cpu+=("$cpu")
done
/usr/bin/python3 - "${ours[*]}" "${theirs[*]}" "${ours_cpu[*]}" "${theirs_cpu[*]}" <<'PY'
import sys
a, b, ca, cb = ([float(x) for x in arg.split()] for arg in sys.argv[1:5])
mean = lambda v: sum(v) / len(v)
print(f"  mean A {mean(a):,.0f} req/s, mean B {mean(b):,.0f} req/s, ratio A/B {mean(a)/mean(b):.2f}")
print(f"  cpu per request A {mean(ca):.1f} us, B {mean(cb):.1f} us, "
      f"requests per cpu-second ratio A/B {mean(cb)/mean(ca):.2f}")
PY
