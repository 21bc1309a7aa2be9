#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the line monitor and prints the figures:
#   ring latency (simulated modem writes RING+CR -> alarm entry), over RINGS rings, whole and
#   paced as a 1200 bit/s line delivers it (from the last byte);
#   caller-ID latency (the CR ending "NMBR = ..." -> the number reaches the main window);
#   the price of one silent candidate port (wait + close pause + the rest);
#   the cost of listening idle: processor time and context switches of the real program
#   over IDLE_SECONDS seconds with no call;
#   the cost of waiting for a vanished modem over IDLE_SECONDS seconds, and the time from the
#   modem's return to listening again (the settle time of about a second included).
# Environment: BUILD_DIR (build), RINGS (2000), IDLE_SECONDS (60).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/processcost.sh
build=${BUILD_DIR:-build}
rings=${RINGS:-2000}
idle_seconds=${IDLE_SECONDS:-60}

cmake --build "$build" --target korvanel korvanel-modem-sim bench_ring_latency \
  bench_callerid_latency bench_silent_candidate >/dev/null

QT_QPA_PLATFORM=offscreen "$build/bench/bench_ring_latency" "$rings"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_ring_latency" --paced "$((rings / 4))"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_callerid_latency" "$rings"
QT_QPA_PLATFORM=offscreen "$build/bench/bench_silent_candidate" 20

# Idle listening: the real executable on the simulated modem, in throw-away folders; on the
# display (and tray) named by DISPLAY when there is one, offscreen otherwise.
export KORVANEL_MESSAGE_BOXES=stderr
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-bench.XXXXXX")
sim_pid=
korvanel_pid=
trap bench_cleanup EXIT
bench_home "$work" "$build"
mkfifo "$work/orders"
"$build/korvanel-modem-sim" --link "$work/modem" <"$work/orders" >"$work/device" &
sim_pid=$!
exec 3>"$work/orders"
device=$(first_line "$work/device")
printf '[General]\nPort=%s\n\n[Signal]\nDetect%%20Type=2\n' "$work/modem" \
  >"$work/config/Quillmark/Korvanel.conf"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work/run" "$work/bin/korvanel" &
korvanel_pid=$!
wait_for_log "$work/bin/korvanel.log" "Ждем звонка" || { echo "bench: Korvanel does not listen" >&2; exit 1; }
sleep 2  # let start-up settle

read -r ns0 sw0 < <(process_cost "$korvanel_pid")
threads=$(ls /proc/"$korvanel_pid"/task | wc -l)
sleep "$idle_seconds"
read -r ns1 sw1 < <(process_cost "$korvanel_pid")
awk -v ns=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v s="$idle_seconds" -v t="$threads" -v p="${QT_QPA_PLATFORM:-display $DISPLAY}" 'BEGIN {
  printf "idle listening over %d s (%s): processor time %.2f ms (%.2f ms per minute), %d context switches in %d threads\n",
         s, p, ns / 1e6, ns / 1e6 * 60 / s, sw, t }'

# The modem goes away: Korvanel waits for it without polling.
echo quit >&3
exec 3>&-
wait "$sim_pid" 2>/dev/null || true
sim_pid=
wait_for_log "$work/bin/korvanel.log" "Связь с модемом потеряна" || true
sleep 1
read -r ns0 sw0 < <(process_cost "$korvanel_pid")
sleep "$idle_seconds"
read -r ns1 sw1 < <(process_cost "$korvanel_pid")
awk -v ns=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v s="$idle_seconds" 'BEGIN {
  printf "waiting for a vanished modem over %d s: processor time %.2f ms (%.2f ms per minute), %d context switches\n",
         s, ns / 1e6, ns / 1e6 * 60 / s, sw }'

# It comes back under the same name.
lines=$(wc -l <"$work/bin/korvanel.log")
rm -f "$work/orders" "$work/device"
mkfifo "$work/orders"
start=$(date +%s%N)
"$build/korvanel-modem-sim" --link "$work/modem" <"$work/orders" >"$work/device" &
sim_pid=$!
exec 3>"$work/orders"
for _ in $(seq 400); do
  tail -n +"$((lines + 1))" "$work/bin/korvanel.log" | grep -q "Ждем звонка" && break
  sleep 0.01
done
end=$(date +%s%N)
tail -n +"$((lines + 1))" "$work/bin/korvanel.log" | grep -q "Ждем звонка" ||
  { echo "bench: the returning modem was not taken" >&2; exit 1; }
awk -v ms=$(((end - start) / 1000000)) 'BEGIN { printf "returning modem taken again after %d ms\n", ms }'
