#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The call history with CALLS calls (100,000), written through the program's own store:
#   `korvanel --calls` over them, against `wc -l` of its output written to a file;
#   the call list's first paint (offscreen), from the window's creation;
#   the memory the history holds at rest: a bench host without and with it, and the real
#   program started on an empty history and on the full one;
#   the ring's latency with a call each ring, the history off and on (recording into a copy
#   of the full history), at 2 ms between calls (records overlap the next ring) and at 50 ms (a quarter as many).
# Environment: BUILD_DIR (build), CALLS (100000), RINGS (1000), RUNS (3).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/processcost.sh
build=${BUILD_DIR:-build}
calls=${CALLS:-100000}
rings=${RINGS:-1000}
runs=${RUNS:-3}

cmake --build "$build" --target korvanel bench_history bench_ring_latency >/dev/null
export QT_QPA_PLATFORM=offscreen KORVANEL_MESSAGE_BOXES=stderr
work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-bench.XXXXXX")
korvanel_pid=
sim_pid=
trap bench_cleanup EXIT
mkdir -p -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
"$build/bench/bench_history" fill "$work/calls.sqlite" "$calls"

# The listing, with the history beside the program as its data.
bench_home "$work/list" "$build"
cp "$work/calls.sqlite" "$work/list/bin/"
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$work/list/bin/korvanel" --calls >"$work/out.txt"
  end=$(date +%s%N)
  echo "korvanel --calls: $(((end - start) / 1000000)) ms for $(wc -l <"$work/out.txt") lines"
done
start=$(date +%s%N)
wc -l <"$work/out.txt" >/dev/null
end=$(date +%s%N)
echo "wc -l of its output: $(((end - start) / 1000000)) ms"

for _ in $(seq "$runs"); do
  "$build/bench/bench_history" firstpaint "$work/calls.sqlite" 2>/dev/null
done
"$build/bench/bench_history" rss "$work/calls.sqlite" 2>/dev/null

# The real program at rest, on an empty history and on the full one.
program_rss() {
  bench_home "$work/p$1" "$build"
  [ "$1" = full ] && cp "$work/calls.sqlite" "$work/p$1/bin/"
  HOME="$work/p$1/home" XDG_CONFIG_HOME="$work/p$1/config" XDG_DATA_HOME="$work/p$1/data" \
    XDG_RUNTIME_DIR="$work/p$1/run" "$work/p$1/bin/korvanel" 2>/dev/null &
  korvanel_pid=$!
  wait_for_log "$work/p$1/bin/korvanel.log" "Программа запущена" || { echo "bench: no start" >&2; exit 1; }
  sleep 3  # let start-up settle
  echo "korvanel at rest, $1 history: $(awk '/^VmRSS:/ {print $2}' /proc/"$korvanel_pid"/status) KiB"
  kill "$korvanel_pid"
  wait "$korvanel_pid" 2>/dev/null || true
  korvanel_pid=
}
program_rss empty
program_rss full

for gap in 2 50; do
  # A quarter as many calls where they come far apart, so that a run stays short.
  n=$rings
  [ "$gap" -gt 2 ] && n=$((rings / 4))
  for _ in $(seq "$runs"); do
    "$build/bench/bench_ring_latency" "$n" --gap "$gap" --each-call 2>/dev/null
    cp "$work/calls.sqlite" "$work/ring.sqlite"
    rm -f "$work/ring.sqlite-wal" "$work/ring.sqlite-shm"
    "$build/bench/bench_ring_latency" "$n" --gap "$gap" --history "$work/ring.sqlite" 2>/dev/null
  done
done
