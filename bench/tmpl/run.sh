#!/usr/bin/env bash
# Micro benchmarks of platform/tmpl, then a summary against the goals:
# page (20 items, 5 KB trusted body) per render, cost per list item, and 8-thread throughput
# as a fraction of 8 x one thread.
#
#   bench/tmpl/run.sh BUILD_DIR        (scripts/bench passes the release build directory)
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
bin=$build/bin/bench_tmpl
[ -x "$bin" ] || { echo "bench/tmpl: $bin not built (is libbenchmark-dev installed?)"; exit 1; }
out=$(mktemp /tmp/bench-tmpl.XXXXXX.json)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
one = runs["BM_Page20ItemsAnd5KBBody"]
eight = runs["BM_Page20ItemsAnd5KBBody/real_time/threads:8"]
lst = runs["BM_List10000Items"]
print("tmpl: page with 20 items + 5 KB body: %.2f us per render (goal <= 2)" % (1e6 / one["items_per_second"]))
print("tmpl: list of 10,000 items: %.3f us per item (goal <= 1)" % (1e6 / lst["items_per_second"]))
for name, label in (("BM_SiteIndex20Articles", "blog index page, 20 articles"),
                    ("BM_SiteArticle5KBBody", "blog article page, 5 KB body")):
    if name in runs:
        print("tmpl: %s: %.2f us per render" % (label, 1e6 / runs[name]["items_per_second"]))
print("tmpl: 8 threads: %.2f x 8 x one thread (goal >= 0.7)" % (eight["items_per_second"] / (8 * one["items_per_second"])))
PY
