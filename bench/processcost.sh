# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts.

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
