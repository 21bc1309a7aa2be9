#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package build/korvanel_<version>_<arch>.deb; install it with
#   sudo apt install ./build/korvanel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
cd build
rm -f korvanel_*.deb
cpack -G DEB
ls "$PWD"/korvanel_*.deb
