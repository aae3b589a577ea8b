#!/bin/sh
# The systemd units and the sysusers file as `cmake --install` places them:
# installed under a scratch prefix, vantor's unit names the installed
# program and settings file, systemd-analyze verify (which also looks up the
# manual page of Documentation=) and systemd-sysusers accept them silently,
# and every unit installed is sandboxed (unit_exposure_test.sh).
# Usage: unit_test.sh BUILD_DIR SCRATCH_DIR
. "$(dirname "$0")/common.sh"
need systemd-analyze systemd-sysusers man
build=$1
prefix=$2
scratch "$prefix"
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
unit=$prefix/lib/systemd/system/vantor.service
[ -f "$unit" ] || fail "no unit at $unit"
grep -qx "ExecStart=$prefix/bin/vantor \$VANTOR_KEYWORDS" "$unit" || fail "ExecStart names another program: $(grep ExecStart "$unit")"
grep -qx "EnvironmentFile=$prefix/etc/default/vantor" "$unit" || fail "EnvironmentFile: $(grep EnvironmentFile "$unit")"
[ -f "$prefix/etc/default/vantor" ] || fail "no settings file at $prefix/etc/default/vantor"

# Until the settings name both ports the service is not started (its
# ExecCondition, run here by sh as systemd would run it), and says what to
# set; with both set it starts.
condition=$(sed -n "s/^ExecCondition=\/bin\/sh -c '\(.*\)'\$/\1/p" "$unit" | sed 's/\$\$/$/g')
[ -n "$condition" ] || fail "vantor.service has no ExecCondition=/bin/sh -c '...'"
while read -r expected settings; do
  # shellcheck disable=SC2086
  said=$(env -i $settings /bin/sh -c "$condition" 2>&1) && got=0 || got=$?
  [ "$got" = "$expected" ] || fail "ExecCondition with '$settings' ended with $got, not $expected: $said"
  if [ "$expected" = 0 ]; then
    [ -z "$said" ] || fail "ExecCondition with '$settings' said: $said"
  else
    echo "$said" | grep -q "VANTOR_COM1 .* VANTOR_COM2 .* in $prefix/etc/default/vantor" ||
      fail "ExecCondition with '$settings' does not say what to set: $said"
  fi
done <<'CASES'
1 -
1 VANTOR_COM1=/dev/ttyUSB0
1 VANTOR_COM2=/dev/ttyUSB1
1 VANTOR_COM1= VANTOR_COM2=/dev/ttyUSB1
0 VANTOR_COM1=/dev/ttyUSB0 VANTOR_COM2=/dev/ttyUSB1
CASES
# The settings file as shipped names no port, so a fresh install waits.
grep -qE '^VANTOR_COM[12]=' "$prefix/etc/default/vantor" && fail "the settings file names a port: $(grep -E '^VANTOR_COM' "$prefix/etc/default/vantor")"

# What the bridge needs stays allowed in its sandbox: the serial devices,
# the lock files, the log folder; a refused command line is not retried, a
# missing port not without end.
for line in "DevicePolicy=closed" "DeviceAllow=char-ttyS rw" "DeviceAllow=char-ttyUSB rw" \
            "DeviceAllow=char-ttyACM rw" "DeviceAllow=char-ttyAMA rw" "ReadWritePaths=-/run/lock" \
            "LogsDirectory=vantor" "SupplementaryGroups=dialout" "RestartPreventExitStatus=2" \
            "StartLimitIntervalSec=10min" "StartLimitBurst=20" "RestartSec=15"; do
  grep -qxF "$line" "$unit" || fail "vantor.service lacks $line"
done
for each in "$prefix"/lib/systemd/system/*.service; do
  messages=$(MANPATH="$prefix/share/man" systemd-analyze verify "$each" 2>&1) || fail "systemd-analyze verify: $messages"
  [ -z "$messages" ] || fail "systemd-analyze verify $(basename "$each"): $messages"
  sh "$(dirname "$0")/unit_exposure_test.sh" "$each" || exit 1
done

# The user would be created (on an empty root), and is a member of dialout.
sysusers=$prefix/lib/sysusers.d/vantor.conf
mkdir -p "$prefix/root/etc"
users=$(systemd-sysusers --dry-run --root="$prefix/root" "$sysusers" 2>&1) || fail "systemd-sysusers: $users"
echo "$users" | grep -q "Creating user 'vantor'" || fail "systemd-sysusers would not create vantor: $users"
grep -qx "m vantor dialout" "$sysusers" || fail "vantor is not put in dialout: $(cat "$sysusers")"
echo "ok"
