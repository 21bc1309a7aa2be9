#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the real program against a call monitor that misbehaves and prints the figures:
#   accept and close: anything on the port takes each connection and closes it at once; the
#   program's processor time, context switches and log lines over ABUSE_SECONDS seconds;
#   a ring flood: FLOOD_CALLS calls with new ids that ring and end at once, spread over
#   FLOOD_MS milliseconds; processor time, log lines, alarms and incoming-call programs
#   started, from the first line of the flood until the program is quiet again.
# Environment: BUILD_DIR (build), ABUSE_SECONDS (60), FLOOD_CALLS (25000), FLOOD_MS (5000).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/processcost.sh
build=${BUILD_DIR:-build}
abuse_seconds=${ABUSE_SECONDS:-60}
flood_calls=${FLOOD_CALLS:-25000}
flood_ms=${FLOOD_MS:-5000}

cmake --build "$build" --target korvanel korvanel-callmonitor-sim >/dev/null

export KORVANEL_MESSAGE_BOXES=stderr
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-router-abuse.XXXXXX")
sim_pid=
korvanel_pid=
trap bench_cleanup EXIT
bench_home "$work" "$build"
log="$work/bin/korvanel.log"
start_router_sim "$work" "$build"
# Each incoming call starts a program that leaves a line in a file.
printf '#!/bin/sh\necho x >>"%s/started"\n' "$work" >"$work/bin/incoming.sh"
chmod +x "$work/bin/incoming.sh"
printf '%s\r\n\r\n1\r\n' "$work/bin/incoming.sh" >"$work/bin/exec.lst"

lines() { { wc -l <"$log"; } 2>/dev/null || echo 0; }
started() { { wc -l <"$work/started"; } 2>/dev/null || echo 0; }

echo "refuse on" >&3
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work/run" KORVANEL_TTY_CLASS="$work/no-ports" "$work/bin/korvanel" \
  2>/dev/null &
korvanel_pid=$!
wait_for_log "$log" "Связь с монитором вызовов потеряна" ||
  { echo "bench: Korvanel never connected" >&2; exit 1; }
read -r ns0 sw0 < <(process_cost "$korvanel_pid")
lines0=$(lines)
sleep "$abuse_seconds"
read -r ns1 sw1 < <(process_cost "$korvanel_pid")
lines1=$(lines)
awk -v ns=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v s="$abuse_seconds" -v l=$((lines1 - lines0)) \
  -v all="$lines1" 'BEGIN {
  printf "accept and close, over %d s after the first loss: processor time %.2f ms, %d context switches, %d log lines (%d since start)\n",
         s, ns / 1e6, sw, l, all }'

# The monitor behaves again: once listening, the flood.
echo "refuse off" >&3
for _ in $(seq 1200); do
  [ "$(grep -c "Ждем звонка" "$log")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c "Ждем звонка" "$log")" -ge 2 ] || { echo "bench: Korvanel is not listening" >&2; exit 1; }
sleep 1
read -r ns0 sw0 < <(process_cost "$korvanel_pid")
lines0=$(lines)
started0=$(started)
alarms0=$(grep -c "Поступил звонок" "$log" || true)
start=$(date +%s%N)
echo "flood $flood_calls $flood_ms" >&3
# Quiet again: no new log line for three seconds after the flood's time.
sleep "$(awk -v ms="$flood_ms" 'BEGIN { print ms / 1000 }')"
last=-1
while [ "$(lines)" != "$last" ]; do
  last=$(lines)
  sleep 3
done
read -r ns1 sw1 < <(process_cost "$korvanel_pid")
end=$(date +%s%N)
awk -v ns=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v l=$(($(lines) - lines0)) \
  -v a=$(($(grep -c "Поступил звонок" "$log" || true) - alarms0)) -v p=$(($(started) - started0)) \
  -v n="$flood_calls" -v ms="$flood_ms" -v wall=$(((end - start) / 1000000)) 'BEGIN {
  printf "ring flood of %d calls over %d ms (measured over %d ms): processor time %.2f ms, %d context switches, %d log lines, %d alarms, %d incoming-call programs started\n",
         n, ms, wall, ns / 1e6, sw, l, a, p }'
echo "log lines of the flood:"
tail -n $(($(lines) - lines0)) "$log" | sed 's/^/  /'
