#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building Korvanel and making its Debian package need, and nothing else: the
# Build-Depends of debian/control (compiler, CMake, Ninja, the Qt 6 and libmosquitto
# development files) and the packaging tools below. Starts no service and changes no
# system setting. Safe to run again: only what is missing is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

# The packaging tools; the libraries and tools the build itself needs belong in
# debian/control's Build-Depends, from which they are installed.
packages=(
  dpkg-dev
  git
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
build_depends_met=no
if [ ${#missing[@]} -eq 0 ] && dpkg-checkbuilddeps debian/control 2>/dev/null; then
  build_depends_met=yes
fi

if [ ${#missing[@]} -gt 0 ] || [ "$build_depends_met" = no ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # Wait for another apt run to end rather than fail on its lock.
  apt_options=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" apt-get "${apt_options[@]}" update
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
  fi
  "${sudo_cmd[@]}" apt-get "${apt_options[@]}" build-dep -y --no-install-recommends ./
fi
