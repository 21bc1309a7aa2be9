#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opening the log viewer on large logs: time to the first paint and resident memory,
# against `wc -l` reading the same file in the same run.
#   bench/logviewer_bench.sh [build-dir]   (default build-bench, configured RelWithDebInfo)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
if [ ! -d "$build_dir" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! out=$(cmake --build "$build_dir" --target korvanel_logviewer_bench 2>&1); then
  echo "$out" >&2
  exit 1
fi
bench="$build_dir/bench/korvanel_logviewer_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_log() {  # lines file
  python3 - "$1" "$2" <<'PY'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
texts = ["Ждем звонка", "Поступил звонок", "Пользователь отреагировал на вызов",
         "Открытие порта: COM1", "Ошибка порта: COM3", "Программа запущена (Windows Unknown)"]
levels = [3, 4, 2, 2, 5, 1]
with open(path, "w", encoding="utf-8", newline="") as f:
    for i in range(n):
        k = i % len(texts)
        f.write("%d[16.12.2026 - %02d:%02d:%02d] %s\r\n" % (levels[k], i // 3600 % 24, i // 60 % 60, i % 60, texts[k]))
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
runs=5
for n in 100000 1000000; do
  log="$work/k$n.log"
  make_log "$n" "$log"
  size_mib=$(awk -v b="$(stat -c %s "$log")" 'BEGIN {printf "%.1f", b / 1048576}')
  cat "$log" >/dev/null  # both readers start from the page cache
  wc_ms=$(for _ in $(seq $runs); do
    s=${EPOCHREALTIME/./}; wc -l "$log" >/dev/null; e=${EPOCHREALTIME/./}; echo $(( e - s ))
  done | median)
  load=(); paint=(); rss=(); base=(); peak=()
  for _ in $(seq $runs); do
    out=$("$bench" "$log" 2>/dev/null)
    load+=("$(sed -E 's/.*load_ms=([0-9.]+).*/\1/' <<<"$out")")
    paint+=("$(sed -E 's/.*first_paint_ms=([0-9.]+).*/\1/' <<<"$out")")
    rss+=("$(sed -E 's/.*[^_]rss_kib=([0-9]+).*/\1/' <<<"$out")")
    base+=("$(sed -E 's/.*base_rss_kib=([0-9]+).*/\1/' <<<"$out")")
    peak+=("$(sed -E 's/.*peak_kib=([0-9]+).*/\1/' <<<"$out")")
  done
  l=$(printf '%s\n' "${load[@]}" | median)
  p=$(printf '%s\n' "${paint[@]}" | median)
  r=$(printf '%s\n' "${rss[@]}" | median)
  b=$(printf '%s\n' "${base[@]}" | median)
  k=$(printf '%s\n' "${peak[@]}" | median)
  awk -v n="$n" -v mib="$size_mib" -v p="$p" -v l="$l" -v wc="$wc_ms" -v r="$r" -v b="$b" -v k="$k" 'BEGIN {
    printf "%8d lines (%5s MiB): first paint %6.1f ms (indexing alone %6.1f ms), wc -l %6.1f ms, ratio %4.1f; RSS %5.1f MiB (%5.1f before opening, peak %5.1f)\n",
      n, mib, p, l, wc / 1000, p / (wc / 1000), r / 1024, b / 1024, k / 1024 }'
done
