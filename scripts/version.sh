#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the version that a build of a tree (default: this one) carries.
# The newest entry of debian/changelog is the last release. The commit tagged v<release> builds
# as that release; any other commit builds as <release>+git<date>.<time>.<commit>, with the
# commit's own date and time in UTC (never the clock's, so that the same commit always gives the
# same version and the same bytes). Such a version sorts after the release and, commit after
# commit, after every earlier one: each newer build upgrades an older one. A tree that is not
# the top of a git work tree (a copy made for packaging, an unpacked source) builds as its
# changelog says.
#   bash scripts/version.sh [--changelog FILE] [TREE]
# With --changelog, FILE (a copy of debian/changelog in a tree to be packaged) also gets an
# entry of its own for a build between releases, dated with its commit, so that Debian's tools
# give the package this version.
set -euo pipefail
changelog_out=
if [ "${1:-}" = --changelog ]; then
  changelog_out=$2
  shift 2
fi
tree=$(cd "${1:-$(dirname "$0")/..}" && pwd -P)

release=$(sed -n '1s/^korvanel (\([^)]*\)).*/\1/p' "$tree/debian/changelog" 2>/dev/null || true)
if [ -z "$release" ]; then
  echo "version: $tree/debian/changelog does not begin with an entry for korvanel" >&2
  exit 1
fi

version=$release
top=$(git -C "$tree" rev-parse --show-toplevel 2>/dev/null || true)
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$tree" ] &&
  [ -z "$(git -C "$tree" tag --points-at HEAD --list "v$release")" ]; then
  stamp=$(TZ=UTC0 git -C "$tree" log -1 --format=%cd --date=format-local:%Y%m%d.%H%M%S HEAD)
  commit=$(git -C "$tree" rev-parse --short=7 HEAD)
  version=$release+git$stamp.$commit
fi

if [ -n "$changelog_out" ] && [ "$version" != "$release" ]; then
  maintainer=$(sed -n 's/^Maintainer: //p' "$tree/debian/control")
  when=$(LC_ALL=C date -u -R -d "@$(git -C "$tree" log -1 --format=%ct HEAD)")
  entry=$(mktemp)
  trap 'rm -f "$entry"' EXIT
  {
    printf 'korvanel (%s) unstable; urgency=medium\n\n' "$version"
    printf '  * A build of commit %s, between releases.\n\n' "$commit"
    printf ' -- %s  %s\n\n' "$maintainer" "$when"
    cat "$tree/debian/changelog"
  } >"$entry"
  cat "$entry" >"$changelog_out"
fi
echo "$version"
