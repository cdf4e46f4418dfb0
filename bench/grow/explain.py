"""Reads the statements a server executed from a PostgreSQL log (log_min_duration_statement = 0,
extended protocol: "execute <name>: TEXT" with a "parameters: $1 = '...'" detail line), runs each
with its values under EXPLAIN ANALYZE five times and prints the mean execution time and the
rows it returned, with the statement's text.

    explain.py LOG PORT        (psql as the user blog on database blog, PGPASSWORD set)
"""
import re
import subprocess
import sys

log, port = sys.argv[1], sys.argv[2]
line_re = re.compile(r"\[(\d+)\] (LOG|DETAIL):\s+(.*)$")
statements, last = [], {}
for line in open(log, encoding="utf-8", errors="replace"):
    m = line_re.search(line.rstrip("\n"))
    if not m:
        continue
    pid, kind, rest = m.groups()
    if kind == "LOG":
        e = re.match(r"duration: [\d.]+ ms\s+execute [^:]*: (.*)$", rest)
        last[pid] = None
        if e:
            statements.append([e.group(1), {}])
            last[pid] = statements[-1]
    elif last.get(pid) is not None and rest.startswith("parameters: "):
        for k, v in re.findall(r"\$(\d+) = ('(?:[^']|'')*'|NULL)", rest):
            last[pid][1][int(k)] = v


def psql(sql):
    return subprocess.run(
        ["psql", "-X", "-q", "-tA", "-h", "127.0.0.1", "-p", port, "-U", "blog", "-d", "blog",
         "-c", sql], capture_output=True, text=True, check=True).stdout


for text, params in statements:
    bound = text
    for k in sorted(params, reverse=True):
        bound = bound.replace(f"${k}", params[k])
    times, rows = [], "?"
    for _ in range(5):
        plan = psql("EXPLAIN (ANALYZE, TIMING OFF) " + bound)
        times.append(float(re.search(r"Execution Time: ([\d.]+) ms", plan).group(1)))
        rows = re.search(r"rows=\d+ width=\d+\) \(actual rows=(\d+)", plan).group(1)
    print(f"{sum(times) / len(times):8.3f} ms {rows:>6} rows  {text}")
