#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian packages with Debian's own tools (debian/, dpkg-buildpackage): the
# program only, with the distribution's hardening flags, stripped, its debugging symbols in
# a -dbgsym package. Results in build/:
#   korvanel_<version>_<arch>.deb         install it with  sudo apt install ./build/korvanel_*.deb
#                                         (<version>: 1.6.0 for the release's tagged commit,
#                                         1.6.0+git<date>.<time>.<commit> between releases)
#   korvanel-dbgsym_<version>_<arch>.deb  the debugging symbols
# The packages are built in a copy of the tree under build/package/, so the tree stays as it
# is, with the time of the last commit as every time stamp (SOURCE_DATE_EPOCH): the same
# commit gives the same bytes wherever it is built (scripts/reproducible.sh shows it).
# Installs only what building the package needs (scripts/setup-build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
out=$source/build

bash scripts/setup-build.sh

stage=$out/package
rm -rf "$stage"
mkdir -p "$stage/korvanel"
# The tree's files as git sees them, committed or not (ignored ones and build folders left
# out); a tree without git is copied whole but for its build folders.
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      [ -e "$file" ] && printf '%s\0' "$file"
    done |
    tar --null -T - -cf - | tar -xf - -C "$stage/korvanel"
else
  tar --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$stage/korvanel"
fi

# A build between releases gets a changelog entry of its own, so that the package carries the
# version that names its commit and upgrades every older build (scripts/version.sh).
version=$(bash scripts/version.sh --changelog "$stage/korvanel/debian/changelog")
echo "package: korvanel $version"

# Under an ordinary user, dpkg-buildpackage needs no root: debian/control says so.
(cd "$stage/korvanel" && dpkg-buildpackage -b -us -uc -Jauto)

rm -f "$out"/korvanel_*.deb "$out"/korvanel-dbgsym_*.deb "$out"/korvanel_*.buildinfo \
  "$out"/korvanel_*.changes
mv "$stage"/*.deb "$stage"/*.buildinfo "$stage"/*.changes "$out/"
rm -rf "$stage"
ls "$out"/korvanel_*.deb "$out"/korvanel-dbgsym_*.deb
