#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Korvanel once and runs the whole test suite N times (default 5) beside two busy
# processes, as on a loaded machine. Lists every test that failed even once, with how often;
# exits 1 if any did.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [number of runs]" >&2
  exit 2
fi

bash scripts/build.sh

work=$(mktemp -d)
burners=()
stop_burners() {
  local pid
  for pid in "${burners[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  burners=()
  rm -rf "$work"
}
trap stop_burners EXIT
trap 'exit 130' INT TERM

for _ in 1 2; do
  # A shell loop that never sleeps keeps one processor busy.
  bash -c 'while :; do :; done' &
  burners+=("$!")
done

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for run in $(seq 1 "$runs"); do
  echo "== run $run of $runs"
  ctest --test-dir build --parallel 2 --output-on-failure >"$work/run$run.log" 2>&1 || true
  grep -E "tests passed" "$work/run$run.log" || true
  # ctest's summary names each failed test on a line of its own.
  sed -n '/tests failed out of/,$p' "$work/run$run.log" |
    sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) .*/\1/p' >"$work/failed$run"
  if ! grep -q 'tests failed out of' "$work/run$run.log"; then
    echo "(ctest gave no summary)" >>"$work/failed$run"
  fi
  if [ -s "$work/failed$run" ]; then
    cat "$work/failed$run" >>"$work/failed"
    cp "$work/run$run.log" "build/stress-run$run.log"
    echo "   (its output: build/stress-run$run.log)"
  fi
done

if [ -s "$work/failed" ]; then
  echo "== failed at least once (times, test) in $runs runs:"
  sort "$work/failed" | uniq -c | sort -rn
  exit 1
fi
echo "== no test failed in $runs runs"
