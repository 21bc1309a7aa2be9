#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# `korvanel --calls` over a history of 100,000 calls, against `wc -l` of its output written to
# a file. Usage: bench/history_calls.sh BUILD_DIR
set -eu
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build/korvanel" "$build/libkorvanel.so" "$dir/"
python3 - "$dir/calls.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, started INTEGER NOT NULL, "
           "ended INTEGER, source TEXT NOT NULL, number TEXT NOT NULL, name TEXT NOT NULL, "
           "rings INTEGER NOT NULL, outcome TEXT NOT NULL DEFAULT '')")
db.executemany("INSERT INTO calls (started, ended, source, number, name, rings, outcome) "
               "VALUES (?, ?, '/dev/ttyS0', ?, ?, 3, ?)",
               ((1700000000 + i * 60, 1700000030 + i * 60, "555%06d" % i, "Имя %d" % i,
                 "missed" if i % 10 == 0 else "answered") for i in range(100000)))
db.execute("PRAGMA user_version = 1")
db.commit()
PY
for run in 1 2 3; do
    start=$(date +%s.%N)
    "$dir/korvanel" --calls > "$dir/out.txt"
    end=$(date +%s.%N)
    echo "korvanel --calls: $(echo "$end - $start" | bc) s, $(wc -l < "$dir/out.txt") lines"
done
start=$(date +%s.%N)
wc -l < "$dir/out.txt" > /dev/null
end=$(date +%s.%N)
echo "wc -l of its output: $(echo "$end - $start" | bc) s"
