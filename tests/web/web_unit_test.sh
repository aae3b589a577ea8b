#!/bin/sh
# vantor-web's unit, user and rules as `cmake --install` places them: the
# unit names the installed program, systemd-analyze verify accepts it
# silently, its user would be created and is not in dialout, and the unit
# keeps it from devices and privileges.
# Usage: web_unit_test.sh BUILD_DIR SCRATCH_DIR [EMULATOR...]: in a cross
# build the installed program runs through the emulator.
. "$(dirname "$0")/../packaging/common.sh"
need systemd-analyze systemd-sysusers man
build=$1
prefix=$2
shift 2
scratch "$prefix"
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
unit=$prefix/lib/systemd/system/vantor-web.service
[ -f "$unit" ] || fail "no unit at $unit"
grep -qx "ExecStart=$prefix/bin/vantor-web \$VANTOR_WEB_OPTIONS" "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
grep -qx "EnvironmentFile=-$prefix/etc/default/vantor-web" "$unit" || fail "EnvironmentFile: $(grep EnvironmentFile "$unit")"
[ -f "$prefix/etc/default/vantor-web" ] || fail "no settings file"
[ -f "$prefix/share/vantor/vantor.rules.yml" ] || fail "no alert rules under share/vantor"
[ -f "$prefix/share/man/man1/vantor-web.1.gz" ] || fail "no manual page"
"$@" "$prefix/bin/vantor-web" --help | grep -q "^Usage: vantor-web " || fail "the installed vantor-web --help"
for line in User=vantor-web SupplementaryGroups=vantor PrivateDevices=yes DevicePolicy=closed CapabilityBoundingSet= \
            NoNewPrivileges=yes ProtectSystem=strict "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" \
            SystemCallFilter=@system-service; do
  grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
grep -q "^SupplementaryGroups=.*dialout" "$unit" && fail "the unit gives dialout"

messages=$(MANPATH="$prefix/share/man" systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $messages"
[ -z "$messages" ] || fail "systemd-analyze verify: $messages"

sysusers=$prefix/lib/sysusers.d/vantor-web.conf
mkdir -p "$prefix/root/etc"
users=$(systemd-sysusers --dry-run --root="$prefix/root" "$sysusers" 2>&1) || fail "systemd-sysusers: $users"
echo "$users" | grep -q "Creating user 'vantor-web'" || fail "systemd-sysusers would not create vantor-web: $users"
grep -q "^m vantor-web dialout" "$sysusers" && fail "vantor-web is put in dialout"
echo "ok"
