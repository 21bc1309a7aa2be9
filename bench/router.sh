#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures a router's call monitor as the source of calls and prints the figures:
#   router latency (a call monitor on the loopback writes a RING line -> alarm entry), over
#   CALLS calls, in one process;
#   the cost of waiting for a call while connected: processor time and context switches of
#   the real program over IDLE_SECONDS seconds, connected to the simulated call monitor;
#   the cost of waiting for a router that is away over the same time (tries ever slower).
# Environment: BUILD_DIR (build), CALLS (2000), IDLE_SECONDS (60).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/processcost.sh
build=${BUILD_DIR:-build}
calls=${CALLS:-2000}
idle_seconds=${IDLE_SECONDS:-60}

cmake --build "$build" --target korvanel korvanel-callmonitor-sim bench_router_latency >/dev/null

QT_QPA_PLATFORM=offscreen "$build/bench/bench_router_latency" "$calls"

# Idle: the real executable connected to the simulated call monitor, in throw-away folders;
# on the display (and tray) named by DISPLAY when there is one, offscreen otherwise.
export KORVANEL_MESSAGE_BOXES=stderr
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-router-bench.XXXXXX")
sim_pid=
korvanel_pid=
trap bench_cleanup EXIT
bench_home "$work" "$build"
start_router_sim "$work" "$build"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work/run" KORVANEL_TTY_CLASS="$work/no-ports" "$work/bin/korvanel" \
  2>/dev/null &
korvanel_pid=$!
wait_for_log "$work/bin/korvanel.log" "Ждем звонка" || { echo "bench: Korvanel is not connected" >&2; exit 1; }
sleep 2  # let start-up settle

measure() {
  local ns0 sw0 ns1 sw1
  read -r ns0 sw0 < <(process_cost "$korvanel_pid")
  sleep "$idle_seconds"
  read -r ns1 sw1 < <(process_cost "$korvanel_pid")
  awk -v ns=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v s="$idle_seconds" -v what="$1" 'BEGIN {
    printf "%s over %d s: processor time %.2f ms (%.2f ms per minute), %d context switches\n",
           what, s, ns / 1e6, ns / 1e6 * 60 / s, sw }'
}
measure "idle, connected to the call monitor (${QT_QPA_PLATFORM:-display $DISPLAY})"

# The router goes away: Korvanel tries again, ever slower up to a minute.
echo quit >&3
exec 3>&-
wait "$sim_pid" 2>/dev/null || true
sim_pid=
wait_for_log "$work/bin/korvanel.log" "Связь с монитором вызовов потеряна" || true
measure "waiting for a router that is away"
