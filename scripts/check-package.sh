#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's checks on the packages scripts/package.sh made in build/: lintian with its pedantic
# tags (no error or warning may remain), and hardening-check on every program and library
# (stack protector, FORTIFY, RELRO, BIND_NOW, PIE; control flow protection is not asked
# for, as Debian 12's dpkg-buildflags does not set it). Needs lintian and devscripts
# (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

changes=(build/korvanel_*.changes)
[ -e "${changes[0]}" ] || { echo "check-package: no package in build/; run scripts/package.sh" >&2; exit 1; }
for tool in lintian hardening-check; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

status=0
echo "== lintian --pedantic"
lintian --pedantic --display-info --fail-on error,warning "${changes[@]}" || status=1

echo "== hardening-check"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x build/korvanel_*_*.deb "$root"
while IFS= read -r -d '' file; do
  hardening-check --nocfprotection "$file" || status=1
done < <(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
exit "$status"
