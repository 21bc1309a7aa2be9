#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows Korvanel taking a call without a modem: a simulated modem on a pseudo-terminal, and
# Korvanel with throw-away settings (mode "use the named port" on that terminal), its own
# log and its own instance channel, so a Korvanel you already run is not disturbed.
#   bash scripts/demo.sh             build first, then run
#   bash scripts/demo.sh --no-build  run what build/ holds
#   bash scripts/demo.sh --paced     the modem talks as a 1200 bit/s line does, a byte every
#                                    8.3 ms
#   bash scripts/demo.sh --house     a second Korvanel, on another "desktop", follows the first
#                                    over an MQTT broker started for the demo on the loopback
#   bash scripts/demo.sh --router    no modem: the calls come from a simulated router's call
#                                    monitor on the loopback, as from a home router's VoIP line
# (the options combine)
set -euo pipefail
cd "$(dirname "$0")/.."

build=yes
house=no
router=no
sim_options=()
for option in "$@"; do
  case "$option" in
    --no-build) build=no ;;
    --paced) sim_options=(--pace 8.3) ;;
    --house) house=yes ;;
    --router) router=yes ;;
    *) echo "usage: bash scripts/demo.sh [--no-build] [--paced] [--house] [--router]" >&2; exit 2 ;;
  esac
done

if [ "$build" = yes ]; then
  bash scripts/setup.sh
  bash scripts/build.sh
fi
for program in build/korvanel build/libkorvanel.so build/korvanel-modem-sim \
  build/korvanel-callmonitor-sim; do
  [ -e "$program" ] || { echo "demo: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-demo.XXXXXX")
sim_pid=
korvanel_pid=
follower_pid=
broker_pid=
cleanup() {
  for pid in "$korvanel_pid" "$follower_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  if [ -n "$broker_pid" ]; then
    kill "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then
    { echo quit >&3; } 2>/dev/null || true
    exec 3>&- || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -f "$work/bin/korvanel.log" ]; then
    echo "--- the log of this run ---"
    cat "$work/bin/korvanel.log"
  fi
  if [ -f "$work/follower/bin/korvanel.log" ]; then
    echo "--- the log of the Korvanel that follows it ---"
    cat "$work/follower/bin/korvanel.log"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A desktop of its own for one Korvanel: its home, XDG folders and a copy of the program.
make_desktop() {
  mkdir -p "$1/bin" "$1/home" "$1/config/Quillmark" "$1/data" "$1/run"
  chmod 700 "$1/run"
  cp build/korvanel build/libkorvanel.so "$1/bin/"
}
make_desktop "$work"

# The simulated modem, or router, takes its orders through a pipe and prints first where to
# reach it: the modem's device, the router's port.
mkfifo "$work/sim-orders"
if [ "$router" = yes ]; then
  build/korvanel-callmonitor-sim <"$work/sim-orders" >"$work/sim-address" &
else
  build/korvanel-modem-sim "${sim_options[@]}" <"$work/sim-orders" >"$work/sim-address" &
fi
sim_pid=$!
exec 3>"$work/sim-orders"
device=
for _ in $(seq 100); do
  device=$(head -n 1 "$work/sim-address" 2>/dev/null || true)
  [ -n "$device" ] && break
  sleep 0.05
done
[ -n "$device" ] || { echo "demo: the simulator did not start" >&2; exit 1; }

if [ "$router" = yes ]; then
  cat >"$work/config/Quillmark/Korvanel.conf" <<CONF
[Router]
Host=127.0.0.1
Port=$device
CONF
else
  cat >"$work/config/Quillmark/Korvanel.conf" <<CONF
[General]
Port=$device

[Signal]
Detect%20Type=2
CallerID=1
CONF
fi

# The house: a broker on a free loopback port, and a second Korvanel that follows the first.
if [ "$house" = yes ]; then
  command -v mosquitto >/dev/null || { echo "demo: mosquitto is missing (scripts/setup.sh)" >&2; exit 1; }
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' \
    "$port" "$(id -un)" >"$work/mosquitto.conf"
  mosquitto -c "$work/mosquitto.conf" 2>/dev/null &
  broker_pid=$!
  printf '\n[MQTT]\nHost=127.0.0.1\nPort=%s\nTopic=korvanel/demo-modem\n' "$port" \
    >>"$work/config/Quillmark/Korvanel.conf"
  f="$work/follower"
  make_desktop "$f"
  printf '[General]\nPort=%s\n\n[Signal]\nDetect%%20Type=2\n\n[MQTT]\nHost=127.0.0.1\nPort=%s\nTopic=korvanel/demo-desk\nFollow=korvanel/demo-modem\n' \
    "$work/no-modem-here" "$port" >"$f/config/Quillmark/Korvanel.conf"
fi

# The desktop's session bus stays reachable for the tray although the runtime folder moves.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
fi
extra_env=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  extra_env=(QT_QPA_PLATFORM=offscreen KORVANEL_MESSAGE_BOXES=stderr)
  echo "demo: no display; Korvanel runs without windows, watch its log below."
fi
env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work/run" "${extra_env[@]}" "$work/bin/korvanel" &
korvanel_pid=$!
if [ "$house" = yes ]; then
  env HOME="$f/home" XDG_CONFIG_HOME="$f/config" XDG_DATA_HOME="$f/data" \
    XDG_RUNTIME_DIR="$f/run" KORVANEL_TTY_CLASS="$f/no-ports" "${extra_env[@]}" \
    "$f/bin/korvanel" 2>/dev/null &
  follower_pid=$!
  echo "A second Korvanel follows the first over MQTT (broker on 127.0.0.1:$port): its alarm"
  echo "comes with every call, and its \"Взял!\" answers both."
fi

for _ in $(seq 100); do
  grep -q "Ждем звонка\|Нет ответа\|Ошибка порта\|Нет связи" "$work/bin/korvanel.log" 2>/dev/null && break
  sleep 0.05
done
if [ "$router" = yes ]; then
  echo "Korvanel listens to the simulated router's call monitor on 127.0.0.1:$device."
  echo "Enter: a call from 84955551234.  w: a call with the number withheld."
  echo "a: the last call is answered on a telephone.  e: the last call ends (missed when no"
  echo "one answered).  o: an outgoing call (no alarm).  d: the router drops the connection"
  echo "(Korvanel connects again by itself).  ring NUMBER, answer ID, end ID as you like.  q: quit."
else
  echo "Korvanel listens to the simulated modem on $device."
  echo "Enter: one ring.  A number: that many rings, a second apart.  q: quit."
  echo "With the caller's number (three rings, two seconds apart):  c  after the first ring,"
  echo "cu  before it (as in the United Kingdom),  ch  as a raw message in hex,  cp  withheld,"
  echo "co  out of area,  or  call [uk] [hex] N NUMBER [NAME]  as you like."
fi
while IFS= read -r -p "> " order; do
  case "$order" in
    q | quit | exit) break ;;
  esac
  if [ "$router" = yes ]; then
    case "$order" in
      "") echo "ring 84955551234" >&3 ;;
      w) echo "ring -" >&3 ;;
      a) echo answer >&3 ;;
      e) echo end >&3 ;;
      o) echo "out 84951234567" >&3 ;;
      d) echo drop >&3 ;;
      ring* | answer* | end* | out* | send\ *) echo "$order" >&3 ;;
      *) echo "demo: Enter, w, a, e, o, d, ring NUMBER, answer ID, end ID or q" >&2 ;;
    esac
  else
    case "$order" in
      "") echo ring >&3 ;;
      c) echo "call 3 84955551234 IVANOV I" >&3 ;;
      cu) echo "call uk 3 84955551234 IVANOV I" >&3 ;;
      ch) echo "call hex 3 84955551234 IVANOV I" >&3 ;;
      cp) echo "call 3 P" >&3 ;;
      co) echo "call 3 O" >&3 ;;
      call\ *) echo "$order" >&3 ;;
      *[!0-9]*) echo "demo: Enter, a number, c, cu, ch, cp, co, call ... or q" >&2 ;;
      *) echo "ring $order" >&3 ;;
    esac
  fi
  sleep 0.3
  tail -n 2 "$work/bin/korvanel.log" 2>/dev/null || true
done
