#!/usr/bin/env bash
# Shows Korvanel taking a call without a modem: a simulated modem on a pseudo-terminal, and
# Korvanel with throw-away settings (mode "use the named port" on that terminal), its own
# log and its own instance channel, so a Korvanel you already run is not disturbed.
#   bash scripts/demo.sh             build first, then run
#   bash scripts/demo.sh --no-build  run what build/ holds
#   bash scripts/demo.sh --paced     the modem talks as a 1200 bit/s line does, a byte every
#                                    8.3 ms (the options combine)
set -euo pipefail
cd "$(dirname "$0")/.."

build=yes
sim_options=()
for option in "$@"; do
  case "$option" in
    --no-build) build=no ;;
    --paced) sim_options=(--pace 8.3) ;;
    *) echo "usage: bash scripts/demo.sh [--no-build] [--paced]" >&2; exit 2 ;;
  esac
done

if [ "$build" = yes ]; then
  bash scripts/setup.sh
  bash scripts/build.sh
fi
for program in build/korvanel build/libkorvanel.so build/korvanel-modem-sim; do
  [ -e "$program" ] || { echo "demo: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-demo.XXXXXX")
sim_pid=
korvanel_pid=
cleanup() {
  if [ -n "$korvanel_pid" ] && kill -0 "$korvanel_pid" 2>/dev/null; then
    kill -TERM "$korvanel_pid" 2>/dev/null || true
    wait "$korvanel_pid" 2>/dev/null || true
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
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/home" "$work/config/Quillmark" "$work/data" "$work/run"
chmod 700 "$work/run"
cp build/korvanel build/libkorvanel.so "$work/bin/"

# The simulated modem takes its orders through a pipe and prints its device first.
mkfifo "$work/modem-orders"
build/korvanel-modem-sim "${sim_options[@]}" <"$work/modem-orders" >"$work/modem-device" &
sim_pid=$!
exec 3>"$work/modem-orders"
device=
for _ in $(seq 100); do
  device=$(head -n 1 "$work/modem-device" 2>/dev/null || true)
  [ -n "$device" ] && break
  sleep 0.05
done
[ -n "$device" ] || { echo "demo: the modem simulator did not start" >&2; exit 1; }

cat >"$work/config/Quillmark/Korvanel.conf" <<CONF
[General]
Port=$device

[Signal]
Detect%20Type=2
CONF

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

for _ in $(seq 100); do
  grep -q "Ждем звонка\|Нет ответа\|Ошибка порта" "$work/bin/korvanel.log" 2>/dev/null && break
  sleep 0.05
done
echo "Korvanel listens to the simulated modem on $device."
echo "Enter: one ring.  A number: that many rings, a second apart.  q: quit."
while IFS= read -r -p "> " order; do
  case "$order" in
    q | quit | exit) break ;;
    "") echo ring >&3 ;;
    *[!0-9]*) echo "demo: Enter, a number or q" >&2 ;;
    *) echo "ring $order" >&3 ;;
  esac
  sleep 0.3
  tail -n 2 "$work/bin/korvanel.log" 2>/dev/null || true
done
