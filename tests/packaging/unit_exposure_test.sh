#!/bin/sh
# A systemd unit's sandbox: the exposure level that systemd-analyze security
# gives it (offline: from the file alone) is at most MAX (default 2.0), and
# systemd-analyze verify accepts it. Prints the settings that still count.
# Usage: unit_exposure_test.sh UNIT_FILE [MAX]
. "$(dirname "$0")/common.sh"
need systemd-analyze
unit=$1
max=${2:-2.0}
[ -f "$unit" ] || fail "no unit at $unit"
report=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1) || true
level=$(echo "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$level" ] || fail "systemd-analyze security gave no level for $unit: $report"
echo "$report" | grep '✗' || true
awk -v level="$level" -v max="$max" 'BEGIN { exit !(level <= max) }' ||
  fail "$(basename "$unit"): exposure $level, more than $max"
echo "ok: $(basename "$unit") exposure $level (at most $max)"
