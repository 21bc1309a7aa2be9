#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the house's MQTT bus with real programs and a real broker on the loopback:
#   alarm latency over the bus: from publishing the alarm to the follower raising its own,
#   both sides in one process, over LATENCY_CALLS (1000) calls;
#   a follower's alarm after a broker restart mid-call: from the broker's return to the
#   follower raising the call that began while it was away (RESYNC_ROUNDS, 20);
#   the same with real programs: from "simulate" on the computer with the modem to the
#   follower's alarm, over CALLS calls (both stamp the moment with an event program of the
#   incoming call, so each figure carries the jitter of two program starts);
#   idle cost: processor time and context switches of a connected, following Korvanel over
#   IDLE_SECONDS seconds;
#   memory: the resident size of a fresh Korvanel that follows another over MQTT against one
#   without MQTT, both started together and measured after the idle time.
# A follower raises at most once every 2 s, so the calls with real programs come 2 s apart.
# Environment: BUILD_DIR (build), CALLS (100), IDLE_SECONDS (60).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/processcost.sh
build=${BUILD_DIR:-build}
calls=${CALLS:-100}
idle_seconds=${IDLE_SECONDS:-60}

cmake --build "$build" --target korvanel bench_network_latency bench_resync_latency >/dev/null
export QT_QPA_PLATFORM=offscreen KORVANEL_MESSAGE_BOXES=stderr
work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-network-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' \
  "$port" "$(id -un)" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" 2>/dev/null &
pids+=($!)

BROKER_PORT=$port "$build/bench/bench_network_latency" "${LATENCY_CALLS:-1000}"
# A broker restart mid-call, on a broker of its own: away 2 s, and away 10 s (the
# reconnection delays have grown by then).
"$build/bench/bench_resync_latency" "${RESYNC_ROUNDS:-20}" 2000
"$build/bench/bench_resync_latency" "${RESYNC_ROUNDS_LONG:-5}" 10000

# One Korvanel in its own folders; $2 is the [MQTT] section, $3 the file its incoming-call
# program stamps.
start() {
  local home="$work/$1"
  mkdir -p "$home/bin" "$home/home" "$home/config/Quillmark" "$home/data" "$home/run"
  chmod 700 "$home/run"
  cp "$build/korvanel" "$build/libkorvanel.so" "$home/bin/"
  printf '#!/bin/sh\ndate +%%s%%N >> %s\n' "$3" >"$home/stamp"
  chmod +x "$home/stamp"
  printf '%s\r\n\r\n1\r\n' "$home/stamp" >"$home/bin/exec.lst"
  printf '[General]\nPort=%s\n\n[Signal]\nDetect%%20Type=2\nClose%%20after=60\n\n[MQTT]\n%s' \
    "$home/no-modem" "$2" >"$home/config/Quillmark/Korvanel.conf"
  HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_RUNTIME_DIR="$home/run" KORVANEL_TTY_CLASS="$home/no-ports" "$home/bin/korvanel" \
    2>/dev/null &
  pids+=($!)
}
start modem "Host=127.0.0.1
Port=$port
Topic=korvanel/bench-modem
" "$work/modem.times"
start desk "Host=127.0.0.1
Port=$port
Topic=korvanel/bench-desk
Follow=korvanel/bench-modem
" "$work/desk.times"
follower_pid=${pids[-1]}
for home in modem desk; do
  wait_for_log "$work/$home/bin/korvanel.log" "MQTT: соединение установлено" || true
done
sleep 1

messenger() {
  HOME="$work/modem/home" XDG_RUNTIME_DIR="$work/modem/run" "$work/modem/bin/korvanel" "$1" || true
}
lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
for i in $(seq "$calls"); do
  messenger simulate
  for _ in $(seq 500); do
    [ "$(lines "$work/desk.times")" -ge "$i" ] && break
    sleep 0.01
  done
  messenger stopsignal
  sleep 2.1
done
paste "$work/modem.times" "$work/desk.times" | awk '{ print ($2 - $1) / 1e6 }' | sort -n >"$work/latency"
awk '
  { v[NR] = $1 }
  function at(share,   i) { i = int(NR * share + 0.5); if (i < 1) i = 1; if (i > NR) i = NR; return v[i] }
  END {
    if (NR == 0) { print "network bench: no calls arrived"; exit 1 }
    printf "alarm on the follower after the alarm on the modem computer, %d calls: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
      NR, at(0.5), at(0.9), at(0.99), v[NR]
  }' "$work/latency"

# Memory: the same program with and without the bus, started together.
start plain "Host=
" "$work/plain.times"
plain_pid=${pids[-1]}
start quiet "Host=127.0.0.1
Port=$port
Topic=korvanel/bench-quiet
Follow=korvanel/bench-modem
" "$work/quiet.times"
quiet_pid=${pids[-1]}

# Idle: connected, following, nothing happening.
sleep 2
read -r ns0 sw0 < <(process_cost "$follower_pid")
sleep "$idle_seconds"
read -r ns1 sw1 < <(process_cost "$follower_pid")
awk -v ns=$((ns1 - ns0)) -v sw=$((sw1 - sw0)) -v s="$idle_seconds" 'BEGIN {
  printf "idle, connected and following, over %d s: processor time %.2f ms (%.2f ms per minute), %d context switches\n",
         s, ns / 1e6, ns / 1e6 * 60 / s, sw }'
grep -q "MQTT: соединение установлено" "$work/quiet/bin/korvanel.log" ||
  { echo "network bench: the Korvanel with MQTT is not connected"; exit 1; }
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
awk -v on="$(rss "$quiet_pid")" -v off="$(rss "$plain_pid")" -v s="$idle_seconds" 'BEGIN {
  printf "resident memory after %s s: %d KiB with MQTT (connected, following), %d KiB without, difference %d KiB\n",
         s, on, off, on - off }'
