#!/usr/bin/env bash
# The save pipeline for a long article (50 KB of Markdown, 20 code blocks): what a save costs
# with every block new and with the blocks of the save before, the Markdown alone, and the
# cold case with one highlighter program at a time.
#
#   bench/body/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
bin=$build/bin/bench_body
[ -x "$bin" ] || { echo "bench/body: $bin not built (is libbenchmark-dev installed?)"; exit 1; }
out=$(mktemp /tmp/bench-body.XXXXXX.json)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
def ms(name):
    r = runs[name]
    return r["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6}[r["time_unit"]]
size = runs["BM_SaveCold/real_time"]["source_bytes"] / 1000
print("body: %.0f KB Markdown, 20 code blocks: a save with every block new %.1f ms, "
      "with the blocks of the save before %.1f ms" % (size, ms("BM_SaveCold/real_time"), ms("BM_SaveWarm/real_time")))
print("body: the same with one highlighter at a time %.1f ms; the Markdown alone %.2f ms"
      % (ms("BM_SaveColdOneHighlighterAtATime/real_time"), ms("BM_MarkdownAlone")))
PY
