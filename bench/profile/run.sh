#!/usr/bin/env bash
# Where the time of a cached page goes, in figures that a loaded machine does not blur much:
#   1. scheduling: /proc/PID/task/*/schedstat of every server thread around one wrk run (time
#      run, time spent runnable but waiting for a core, slices), and the context switches;
#   2. system calls per request: strace -c -f around a shorter run;
#   3. instructions per request: callgrind over two runs of keep-alive requests on one
#      connection (the difference of the two divided by the difference of their counts, so
#      that start-up and stop cancel out), with the top functions;
#   4. a CPU profile: perf record (software clock) of the server under load, top symbols;
#   5. nginx on the same cores with as many workers, serving the same bytes: 1 and 2 again.
# The server is held to the first CORES cores, the load to the others.
#
#   bench/profile/run.sh BUILD_DIR [CORES] [PATH]     (default 4 cores, the article page)
#
# Environment: BENCH_PROFILE_SECONDS (the wrk run of step 1, default 5), SITE_EXTRA_ENV (more
# .env lines for the server, such as HTTP_THREADS=15), BENCH_PROFILE_COLD=1 (step 3 also counts
# the instructions of a cold page: a flushing edit and the page, minus the edit alone).
set -euo pipefail
source "$(dirname "$0")/../lib/site.sh"
cd "$(dirname "$0")/../.."
build=${1:?usage: bench/profile/run.sh BUILD_DIR [CORES] [PATH]}
build=$(cd "$build" && pwd)
cores=${2:-4}
seconds=${BENCH_PROFILE_SECONDS:-5}
app_bin=$build/bin/app
[ -x "$app_bin" ] || { echo "bench/profile: $app_bin is not built"; exit 1; }
read -r -a cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
[ "${#cpus[@]}" -ge $((cores + 2)) ] || { echo "bench/profile: ${#cpus[@]} cores are too few to pin $cores apart from the load"; exit 0; }
cpu_list() { local IFS=,; echo "$*"; }
server_cpus=$(cpu_list "${cpus[@]:0:$cores}")
load_cpus=$(cpu_list "${cpus[@]:$cores}")

bench_workdir profile

demo_pg "$load_cpus"
demo_site
path=${3:-/article/$article_url}
start_app profile "$app_bin" "$server_cpus"
curl -sS -o /dev/null "http://127.0.0.1:$app_port$path"
url="http://127.0.0.1:$app_port$path"
wrk_load() { taskset -c "$load_cpus" wrk "$@" "$url"; }
requests_of() { awk '/ requests in / {print $1}'; }

echo "bench/profile: GET $path, server on cores $server_cpus ($(ls "/proc/$app_pid/task" | wc -l) threads), load on $load_cpus; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# --- 1. Scheduling.
sched_snapshot() {
  local p t
  for p in "$@"; do for t in /proc/"$p"/task/*; do
    printf '%s %s %s %s\n' "$(basename "$t")" "$(cat "$t/schedstat")" \
      "$(awk '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2} END {print v, n}' "$t/status")"
  done; done
}
# Prints the scheduling figures of the processes named by the pids around one wrk run.
cpu_snapshot() { awk '/^cpu / {t = 0; for (i = 2; i <= NF; i++) t += $i; print t, $9}' /proc/stat; }
user_system() { local p; for p in "$@"; do awk '{print $14, $15}' "/proc/$p/stat"; done | awk '{u += $1; s += $2} END {print u, s}'; }
sched_run() {
  local times_before times_after machine_before machine_after
  sched_snapshot "$@" >"$work/sched.before"
  times_before=$(user_system "$@")
  machine_before=$(cpu_snapshot)
  n=$(wrk_load -t8 -c128 -d"${seconds}"s | requests_of)
  machine_after=$(cpu_snapshot)
  times_after=$(user_system "$@")
  sched_snapshot "$@" >"$work/sched.after"
  /usr/bin/python3 - "$work/sched.before" "$work/sched.after" "$n" "$times_before" "$times_after" "$(getconf CLK_TCK)" "$machine_before" "$machine_after" <<'PY'
import sys
read = lambda p: {f[0]: [int(x) for x in f[1:]] for f in (l.split() for l in open(p))}
a, b, n = read(sys.argv[1]), read(sys.argv[2]), int(sys.argv[3] or 1)
rows = []
for tid, after in b.items():
    before = a.get(tid, [0] * len(after))
    d = [x - y for x, y in zip(after, before)]
    if d[0] > 0:
        rows.append((tid, *d))
run = sum(r[1] for r in rows); wait = sum(r[2] for r in rows)
print(f"  wrk -t8 -c128: {n:,} requests; {len(rows)} threads ran")
print(f"  per request: run {run / n / 1000:.2f} us, runnable but waiting for a core {wait / n / 1000:.2f} us, "
      f"{sum(r[3] for r in rows) / n:.3f} slices, {sum(r[5] for r in rows) / n:.3f} involuntary switches")
u0, s0 = map(int, sys.argv[4].split())
u1, s1 = map(int, sys.argv[5].split())
hz = int(sys.argv[6])
(t0, st0), (t1, st1) = (tuple(map(int, x.split())) for x in sys.argv[7:9])
print(f"  CPU per request: user {(u1 - u0) * 1e6 / hz / n:.2f} us, system {(s1 - s0) * 1e6 / hz / n:.2f} us"
      f"  (the machine's CPU time stolen by the hypervisor meanwhile: {100 * (st1 - st0) / max(t1 - t0, 1):.0f}%)")
for tid, r, w, s, vol, inv in sorted(rows, key=lambda r: -r[1])[:16]:
    print(f"    thread {tid:>7}: run {r / 1e6:8.1f} ms  waiting {w / 1e6:8.1f} ms  slices {s:7}  switches {vol:7} voluntary {inv:7} involuntary")
PY
}

# Prints the system calls per request of the processes named by the pids around a short run.
strace_run() {
  local args=() p
  for p in "$@"; do args+=(-p "$p"); done
  strace -c -f -q -o "$work/strace.txt" "${args[@]}" &
  local strace_pid=$!
  sleep 0.5
  n=$(wrk_load -t2 -c16 -d3s | requests_of)
  kill -INT "$strace_pid"
  wait "$strace_pid" 2>/dev/null || true
  echo "  strace -c -f over wrk -t2 -c16 -d3s: $n requests; system calls per request:"
  awk -v n="$n" '$1 ~ /^[0-9.]+$/ && NF >= 5 {name = $NF; calls = $4; printf "    %-16s %8.3f\n", name, calls / n}' "$work/strace.txt" | sort -k2 -nr | awk 'n++ < 12'
}

sched_run "$app_pid"

# --- 2. System calls per request.
strace_run "$app_pid"

# --- 3. Instructions per request (callgrind; the server alone, one thread, one connection).
if command -v valgrind >/dev/null; then
  stop_app
  # callgrind_run COUNT [KIND]: the program's instructions for COUNT requests on one connection;
  # KIND page (the default: GET the page), pair (a flushing tag edit, then the page: a cold
  # page) or edit (the edit alone).
  callgrind_run() {
    local count=$1 kind=${2:-page} out=$work/callgrind.${2:-page}.$1
    { cat "$site/.env"; echo HTTP_THREADS=1; } >"$work/callgrind.env"
    (cd "$site/cmd/app" && exec valgrind --tool=callgrind --callgrind-out-file="$out" "$app_bin" -config "$work/callgrind.env") \
      2>"$work/valgrind.$count.log" >/dev/null </dev/null &
    local vg=$!
    for _ in $(seq 1 400); do curl -sS -o /dev/null "http://127.0.0.1:$app_port/" 2>/dev/null && break; sleep 0.1; done
    /usr/bin/python3 - "$app_port" "$path" "$count" "$kind" "$flush_tag_id" "$auth" <<'PY'
import socket, sys
port, path, count, kind, tag, auth = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
s = socket.create_connection(("127.0.0.1", int(port)))
get = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
form = b"tag=bench-0&url=bench-flush-0"
edit = (f"POST /admin/tag/edit/{tag} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Basic {auth}\r\n"
        f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(form)}\r\n\r\n").encode() + form
sends = {"page": [get], "pair": [edit, get], "edit": [edit]}[kind]
buf = b""
for _ in range(count):
    for req in sends:
        s.sendall(req)
        while True:
            head, sep, rest = buf.partition(b"\r\n\r\n")
            if sep:
                length = next(int(l.split(b":")[1]) for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:"))
                if len(rest) >= length:
                    buf = rest[length:]
                    break
            buf += s.recv(65536)
PY
    kill -TERM "$vg"; wait "$vg" 2>/dev/null || true
    sed -n 's/^summary: *//p' "$out"
  }
  low=$(callgrind_run 200)
  high=$(callgrind_run 2200)
  echo "  callgrind: $(( (high - low) / 2000 )) instructions per request (2,200 requests minus 200, one connection)"
  # The functions' own instructions per request, from the differences of the runs:
  # top_functions COUNT PLUS_HIGH PLUS_LOW [MINUS_HIGH MINUS_LOW] (callgrind output files).
  top_functions() {
    local count=$1 f
    shift
    for f in "$@"; do callgrind_annotate --inclusive=no --threshold=100 "$f" >"$f.annotate" 2>/dev/null || true; done
    /usr/bin/python3 - "$count" "${@/%/.annotate}" <<'PY'
import re, sys
def read(p):
    out = {}
    for line in open(p):
        m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+(.*)", line)
        if m and "PROGRAM TOTALS" not in m.group(2):
            name = re.sub(r" \[.*\]$", "", m.group(2))
            name = re.sub(r"^.*?:(?=[^:(]*::|[A-Za-z_])", "", name, count=1) if name.startswith(("???:", ".")) else name
            out[name] = out.get(name, 0) + int(m.group(1).replace(",", ""))
    return out
count, files = int(sys.argv[1]), [read(p) for p in sys.argv[2:]]
signs = [1, -1, -1, 1][:len(files)]
names = set().union(*files)
rows = sorted((sum(s * f.get(k, 0) for s, f in zip(signs, files)) / count, k) for k in names)
for per, name in reversed(rows[-24:]):
    print(f"    {per:8.0f}  {name[:150]}")
PY
  }
  top_functions 2000 "$work/callgrind.page.2200" "$work/callgrind.page.200"
  if [ -n "${BENCH_PROFILE_COLD:-}" ]; then
    # A cold page: a pair's instructions minus an edit's, each as the difference of two runs.
    pair=$(( $(callgrind_run 600 pair) - $(callgrind_run 100 pair) ))
    edit=$(( $(callgrind_run 600 edit) - $(callgrind_run 100 edit) ))
    echo "  callgrind: $(( (pair - edit) / 500 )) instructions per cold page (a flushing edit and the page, minus the edit; $(( edit / 500 )) per edit)"
    top_functions 500 "$work/callgrind.pair.600" "$work/callgrind.pair.100" \
      "$work/callgrind.edit.600" "$work/callgrind.edit.100"
  fi
  start_app profile "$app_bin" "$server_cpus"
else
  echo "  callgrind: valgrind missing (scripts/setup installs it)"
fi

# --- 4. CPU profile.
if perf record -q -e cpu-clock -F 2000 -g -o "$work/perf.data" -- true >/dev/null 2>&1; then
  perf record -q -e cpu-clock -F 2000 -g -o "$work/perf.data" -p "$app_pid" -- sleep 3 >/dev/null 2>&1 &
  perf_pid=$!
  wrk_load -t8 -c128 -d3s >/dev/null
  wait "$perf_pid" 2>/dev/null || true
  echo "  perf (cpu-clock, self time), top symbols:"
  perf report -i "$work/perf.data" --no-children --sort symbol --stdio 2>/dev/null |
    awk '/^ +[0-9.]+%/ && n++ < 25 {sub(/[ -]+$/, ""); print "    " $0}' 
else
  echo "  perf: cannot record here"
fi

# --- 5. nginx on the same cores with as many workers, serving the same bytes: steps 1 and 2.
if [ -n "${BENCH_PROFILE_NGINX:-1}" ] && command -v nginx >/dev/null; then
  source "$(dirname "$0")/../lib/nginx.sh"
  mkdir -p "$work/www"
  curl -sS -f -o "$work/www/page.html" "http://127.0.0.1:$app_port$path"
  nginx_port=$(free_port)
  NGINX_WORKERS=$cores NGINX_CPUS=$server_cpus start_nginx "$work" "$work/www" "$nginx_port"
  pids+=("$nginx_pid")
  wait_port "$nginx_port"
  url="http://127.0.0.1:$nginx_port/page.html"
  workers=$(pgrep -P "$nginx_pid" | tr '\n' ' ')
  echo "bench/profile: nginx, $cores workers on cores $server_cpus, the same $(stat -c %s "$work/www/page.html") bytes"
  # shellcheck disable=SC2086
  sched_run $workers
  # shellcheck disable=SC2086
  strace_run $workers
fi
