#!/bin/sh
# The bridge inside its unit's sandbox: the [Service] settings of UNIT (all
# but what names the program, its settings and its user) given to
# systemd-run, with pseudo-terminals allowed as the two ports, and vantor
# must open both and end normally when stopped. Needs systemd as this
# machine's service manager (skipped where it is not, even in CI: a
# container's PID 1 is seldom systemd) and root.
# Usage: unit_sandbox_test.sh UNIT VANTOR [EMULATOR...]
. "$(dirname "$0")/common.sh"
unit=$1
vantor=$2
shift 2
if [ ! -d /run/systemd/system ]; then
  echo "SKIP: systemd does not run this machine (PID 1 is $(cat /proc/1/comm 2>/dev/null)); the sandbox is tried where it does"
  exit 77
fi
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root, to start a transient service"
  exit 77
fi
need systemd-run python3
[ -f "$unit" ] || fail "no unit at $unit"

# The sandbox's settings as --property options. Under an emulator, which
# writes the code it runs, memory may be writable and executable.
props=$(sed -n '/^\[Service\]/,/^\[/p' "$unit" | grep -E '^[A-Za-z]+=' |
  grep -vE '^(Type|EnvironmentFile|ExecCondition|ExecStart|User|Group|SupplementaryGroups|LogsDirectory|LogsDirectoryMode|Restart|RestartSec|RestartPreventExitStatus|StandardInput)=' |
  if [ $# -gt 0 ]; then grep -v '^MemoryDenyWriteExecute='; else cat; fi)
[ -n "$props" ] || fail "no [Service] settings in $unit"

out=$(PROPS="$props" python3 - "$vantor" "$@" <<'PY'
import os, pty, subprocess, sys
pairs = [pty.openpty() for _ in range(2)]
cmd = ["systemd-run", "--wait", "--pipe", "--quiet", "--collect",
       "--property=DeviceAllow=char-pts rw", "--property=RuntimeMaxSec=3",
       "--setenv=VANTOR_COM1=" + os.ttyname(pairs[0][1]),
       "--setenv=VANTOR_COM2=" + os.ttyname(pairs[1][1])]
cmd += ["--property=" + line for line in os.environ["PROPS"].splitlines()]
cmd += sys.argv[2:] + [os.path.abspath(sys.argv[1]), "PIONEER"]  # the emulator first
done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
print(done.stdout.decode(errors="replace"))
PY
) || fail "systemd-run: $out"
echo "$out"
echo "$out" | grep -q "COM2 -> Game board" || fail "vantor did not start in the sandbox"
echo "$out" | grep -q "not present" && fail "vantor could not open a port in the sandbox"
echo "ok: vantor ran in the sandbox of $(basename "$unit")"
