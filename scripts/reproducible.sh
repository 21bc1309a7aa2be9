#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows that the packages are reproducible: builds them twice from the last commit, in two
# folders of different names and depths, without the compiler cache, and compares the
# results byte for byte. Ends 0 when every .deb is identical.
#   bash scripts/reproducible.sh [WORK_FOLDER]   (default: a new folder under $TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/korvanel-reproducible.XXXXXX")}
mkdir -p "$work"

bash scripts/setup-build.sh
commit=$(git rev-parse HEAD)
echo "reproducible: building $commit twice in $work"

build() {
  local tree=$1
  rm -rf "$tree"
  git clone --quiet --no-hardlinks "$source" "$tree"
  git -C "$tree" checkout --quiet --detach "$commit"
  # A cache could hand the second build the first one's objects and hide a difference.
  (cd "$tree" && env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER CCACHE_DISABLE=1 \
    bash scripts/package.sh >"$tree.log" 2>&1) ||
    { echo "reproducible: the build in $tree failed; see $tree.log" >&2; exit 1; }
}
build "$work/a"
build "$work/second/b-tree"

status=0
for first in "$work"/a/build/*.deb; do
  name=$(basename "$first")
  second="$work/second/b-tree/build/$name"
  if cmp -s "$first" "$second"; then
    echo "identical: $name ($(sha256sum <"$first" | cut -c1-16))"
  else
    echo "DIFFERENT: $name (compare with diffoscope $first $second)"
    status=1
  fi
done
exit "$status"
