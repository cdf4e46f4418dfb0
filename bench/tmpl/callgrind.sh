#!/usr/bin/env bash
# Instructions per render of each benchmark case, counted by callgrind: repeatable where timings
# on a loaded machine are not. Counts only inside Engine::Render (data building and loading are
# left out), divided by the number of renders.
#
#   bench/tmpl/callgrind.sh BUILD_DIR [RENDERS]
set -euo pipefail
build=${1:?usage: callgrind.sh BUILD_DIR [RENDERS]}
n=${2:-200}
bin=$build/bin/bench_tmpl
[ -x "$bin" ] || { echo "bench/tmpl: $bin not built"; exit 1; }
dir=$(mktemp -d /tmp/callgrind-tmpl.XXXXXX)
trap 'rm -rf "$dir"' EXIT
for c in page page-fresh list site-index site-article; do
  valgrind --tool=callgrind --callgrind-out-file="$dir/$c.out" \
    --toggle-collect='platform::tmpl::Engine::Render*' "$bin" --renders=$c "$n" >/dev/null 2>"$dir/$c.log"
  ir=$(sed -n 's/^summary: *//p' "$dir/$c.out")
  echo "tmpl callgrind: $c: $((ir / (n + 1))) instructions per render"
done
