#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that building, testing and the demo need: first what the
# build and the package need (scripts/setup-build.sh), then the test and demo tools below.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-build.sh

# Tools of the tests and the demo. A library or tool that the program's own build needs
# belongs in debian/control's Build-Depends instead.
packages=(
  clang-format
  qt6-l10n-tools qt6-translations-l10n libglib2.0-dev
  mosquitto mosquitto-clients openssl
  xvfb xauth xdotool imagemagick socat trayer xdg-utils openbox
  locales python3
  qt6-serialport-dev
  fonts-liberation2
  lintian devscripts desktop-file-utils appstream man-db
  dbus-daemon xterm x11-utils weston xwayland qt6-wayland
)

# Services that installing the tools above starts (Debian starts a package's daemon when it is
# installed): the tests and the demo start brokers of their own, so none may stay running.
services=(mosquitto)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# Stops a service and keeps it from starting at boot, with systemd or without it (a
# container has neither systemd nor, often, a running service: nothing to do is no error).
quiet_service() {
  local service=$1
  if [ -d /run/systemd/system ]; then
    "${sudo_cmd[@]}" systemctl stop "$service.service" ||
      echo "setup: could not stop $service" >&2
  elif [ -x "/etc/init.d/$service" ]; then
    # The init script stops only the daemon of its own pid file, never a test's broker.
    "${sudo_cmd[@]}" "/etc/init.d/$service" stop >/dev/null ||
      echo "setup: could not stop $service" >&2
  fi
  # systemctl disables a unit whether systemd runs or not; update-rc.d the init script's links.
  if command -v systemctl >/dev/null; then
    "${sudo_cmd[@]}" systemctl disable --quiet "$service.service" 2>/dev/null ||
      echo "setup: could not disable $service for systemd" >&2
  fi
  if [ -x "/etc/init.d/$service" ] && command -v update-rc.d >/dev/null; then
    "${sudo_cmd[@]}" update-rc.d "$service" disable >/dev/null 2>&1 ||
      echo "setup: could not disable $service's init script" >&2
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Wait for another apt run to end rather than fail on its lock.
  apt_options=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" apt-get "${apt_options[@]}" update
  "${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
  # Only what this run installed: a service the user had set up before is theirs.
  for service in "${services[@]}"; do
    case " ${missing[*]} " in
      *" $service "*) quiet_service "$service" ;;
    esac
  done
fi

# The tests check Russian date formats; make sure the locale exists.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    "${sudo_cmd[@]}" sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo_cmd[@]}" locale-gen
  fi
fi
