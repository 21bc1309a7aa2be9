# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts: what they measure a process by, and where they run one.

# Processor time in nanoseconds (schedstat) and context switches of process $1, summed over
# all its threads.
process_cost() {
  local ns=0 switches=0 task value key
  for task in /proc/"$1"/task/*; do
    read -r value _ <"$task/schedstat"
    ns=$((ns + value))
    while read -r key value; do
      case "$key" in
        voluntary_ctxt_switches: | nonvoluntary_ctxt_switches:) switches=$((switches + value)) ;;
      esac
    done <"$task/status"
  done
  echo "$ns $switches"
}

# A throw-away home for the real program in folder $1: its folders (the runtime folder
# private) and a copy of the program from the build folder $2.
bench_home() {
  mkdir -p "$1/bin" "$1/config/Quillmark" "$1/home" "$1/data" "$1/run"
  chmod 700 "$1/run"
  cp "$2/korvanel" "$2/libkorvanel.so" "$1/bin/"
}

# The first line of file $1, once a starting simulator has written it (five seconds at most).
first_line() {
  local line=
  for _ in $(seq 100); do
    line=$(head -n 1 "$1" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.05
  done
  echo "$line"
}

# Waits up to ten seconds for text $2 to appear in log $1; fails when it does not.
wait_for_log() {
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# Starts the router's call monitor simulator ($2: the build folder) for the program in $1,
# its orders on descriptor 3 and its pid in $sim_pid, and points the program's settings at it.
start_router_sim() {
  mkfifo "$1/orders"
  "$2/korvanel-callmonitor-sim" <"$1/orders" >"$1/port" &
  sim_pid=$!
  exec 3>"$1/orders"
  printf '[Router]\nHost=127.0.0.1\nPort=%s\n' "$(first_line "$1/port")" \
    >"$1/config/Quillmark/Korvanel.conf"
}

# Ends what a script started: the program ($korvanel_pid) and the simulator ($sim_pid, its
# orders on descriptor 3); then removes the script's folder ($work).
bench_cleanup() {
  [ -n "$korvanel_pid" ] && kill -TERM "$korvanel_pid" 2>/dev/null && wait "$korvanel_pid" 2>/dev/null
  if [ -n "$sim_pid" ]; then
    { echo quit >&3; } 2>/dev/null || true
    exec 3>&- || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
