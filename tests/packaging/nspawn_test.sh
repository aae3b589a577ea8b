#!/bin/sh
# The packages' units under a real systemd: a throw-away Debian 12 root
# (mmdebstrap) booted with systemd-nspawn, systemd its PID 1, no network.
# In it a peer (a script on two pseudo-terminal pairs) plays the game board
# (a pty reads CTS as on) and a Pioneer player (it answers every command
# line with R). Checked: the packages installed with dpkg start vantor-web;
# vantor.service, its ports not yet named, is not started, says once what
# to set and is not restarted; a port that is missing is retried at the
# unit's pace, the journal naming it; with a drop-in giving it the two ptys
# (DeviceAllow=char-pts and their names) the bridge's metrics say board and
# player ready, vantor-web serves them, and so does Debian's node-exporter
# set up as docs/watching.md says; the bridge's sandbox holds (no
# capabilities, no new privileges, a seccomp filter, only lo in its network
# namespace) and its system call filter, given to another program, refuses
# a call of @privileged that root could otherwise make; a refused keyword
# (status 2) fails the unit once and it is not restarted; an upgrade (the
# same packages one version higher) restarts both, a remove stops them, a
# purge leaves the root's files as before. The device policy is checked
# where the container's systemd can enforce one (a note says when not).
# Skipped with the reason where it cannot run (not root, no registry, no
# boot); with CI set, those fail.
# Usage: nspawn_test.sh DEB_DIR SCRATCH_DIR [SUITE [MIRROR]]
. "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)
need mmdebstrap dpkg-deb systemd-nspawn nsenter
debs=$1
out=$2
suite=${3:-bookworm}
mirror=${4:-}
cannot() {
  [ -z "${CI:-}" ] || fail "$* (CI must run the units under systemd-nspawn)"
  echo "SKIP: $*; the units were not tried under systemd"
  exit 77
}
[ "$(id -u)" = 0 ] || cannot "needs root, for mmdebstrap and systemd-nspawn"
scratch "$out"
root=$out/root
main=$(find "$debs" -maxdepth 1 -name 'vantor_*.deb' | head -1)
[ -f "$main" ] || fail "no vantor_*.deb in $debs"
version=$(dpkg-deb -f "$main" Version)

# The packages, and the same ones a version higher.
packages_and_next "$debs" "$out" "$version"

# dbus for systemd-run --wait; python3 for the peer and the HTTP request;
# the node-exporter of docs/watching.md.
# shellcheck disable=SC2086
if ! mmdebstrap --variant=apt --include=systemd,init-system-helpers,dbus,python3,prometheus-node-exporter --skip=cleanup/apt \
    "$suite" "$root" $mirror >"$out/mmdebstrap.log" 2>&1; then
  if grep -qE "Could not resolve|Failed to fetch|Temporary failure|Connection (refused|failed|timed out)|Unable to connect|Network is unreachable|Release file .* is not valid|does not have a Release file" "$out/mmdebstrap.log"; then
    tail -5 "$out/mmdebstrap.log"
    cannot "the package registry cannot be reached"
  fi
  tail -30 "$out/mmdebstrap.log"
  fail "mmdebstrap $suite"
fi
mkdir -p "$root/var/cache/debs/new" "$root/var/cache/debs/next"
cp "$out"/new/*.deb "$root/var/cache/debs/new/"
cp "$out"/next/*.deb "$root/var/cache/debs/next/"
# What the packages depend on, from the registry before the boot (the
# container has no network).
for deb in "$root"/var/cache/debs/new/*.deb; do
  depends=$(dpkg-deb -f "$deb" Depends | sed 's/vantor ([^)]*),* *//')
  [ -z "$depends" ] || chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get satisfy -y --no-install-recommends "$depends" \
    >"$out/satisfy.log" 2>&1 || { cat "$out/satisfy.log"; fail "apt-get satisfy $depends"; }
done

cat >"$root/usr/local/lib/pty-peer.py" <<'PY'
# Two pseudo-terminal pairs: COM1 a Pioneer player (every command line
# answered with R), COM2 a game board that sends nothing (the pty's CTS
# reads as on). Their names go to /run/pty-peer.env for the unit's drop-in.
import grp, os, pty, select, tty
pairs = [pty.openpty() for _ in range(2)]
dialout = grp.getgrnam("dialout").gr_gid
for master, slave in pairs:
    tty.setraw(slave)
    os.chown(os.ttyname(slave), 0, dialout)
    os.chmod(os.ttyname(slave), 0o660)
with open("/run/pty-peer.env.new", "w") as env:
    env.write("VANTOR_COM1=%s\nVANTOR_COM2=%s\n" % (os.ttyname(pairs[0][1]), os.ttyname(pairs[1][1])))
os.rename("/run/pty-peer.env.new", "/run/pty-peer.env")
player, board = pairs[0][0], pairs[1][0]
while True:
    for fd in select.select([player, board], [], [])[0]:
        data = os.read(fd, 4096)
        if fd == player and b"\r" in data:
            os.write(player, b"R\r" * data.count(b"\r"))
PY
cat >"$root/usr/local/lib/get.py" <<'PY'
import sys, time, urllib.request
deadline = time.monotonic() + 60
while True:
    try:
        with urllib.request.urlopen(sys.argv[1], timeout=10) as answer:
            sys.stdout.write(answer.read().decode(errors="replace"))
        break
    except OSError as error:
        if time.monotonic() > deadline:
            sys.exit("%s: %s" % (sys.argv[1], error))
        time.sleep(0.2)
PY

# The boot. The container's PID 1 is the child of systemd-nspawn; commands
# run in its namespaces with nsenter.
systemd-nspawn -q -D "$root" --boot --register=no --keep-unit --private-network \
  --console=read-only >"$out/console.log" 2>&1 &
nspawn=$!
leader=""
stop_container() {
  [ -n "$leader" ] && kill -s RTMIN+4 "$leader" 2>/dev/null  # systemd's poweroff
  for _ in $(seq 600); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$nspawn" 2>/dev/null && kill -KILL "$nspawn"
  wait "$nspawn" 2>/dev/null
}
trap 'stop_container' EXIT
trap 'exit 1' INT TERM
for _ in $(seq 600); do
  leader=$(ps -o pid= --ppid "$nspawn" 2>/dev/null | tr -d ' ' | head -1)
  [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = systemd ] && break
  kill -0 "$nspawn" 2>/dev/null || break
  leader=""
  sleep 0.1
done
[ -n "$leader" ] || { tail -20 "$out/console.log"; cannot "systemd-nspawn did not boot the root"; }
inside() {
  nsenter -t "$leader" -a env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive sh -c "$1"
}
in_root() {
  inside "$1" >"$out/step.log" 2>&1 || { cat "$out/step.log"; fail "$1"; }
}
state=""
for _ in $(seq 600); do
  state=$(inside "systemctl is-system-running" 2>/dev/null)
  case $state in running|degraded) break ;; esac
  sleep 0.1
done
case $state in running|degraded) ;; *) tail -20 "$out/console.log"; fail "the container's systemd is $state" ;; esac
echo "ok: $suite booted under systemd-nspawn, systemd $(inside 'systemctl --version' | sed -n '1s/^systemd \([0-9]*\).*/\1/p') as PID 1"

# The root's files, but for what dpkg, apt, the journal and systemd's own
# state keep (as lifecycle_test.sh, and what a running system writes).
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
     -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log/apt \
     -o -path ./var/log/journal -o -path ./var/lib/systemd -o -path ./var/tmp \
     -o -path ./var/log/dpkg.log -o -path ./var/log/alternatives.log \) -prune -o -print) |
    grep -vE '^\./etc/(passwd|group|shadow|gshadow|subuid|subgid)-$' | sort >"$1"
}
snapshot "$out/clean.list"

show() { inside "systemctl show -P $1 $2"; }
journal() { inside "journalctl -b -o cat -u $1 --no-pager"; }
# ready: vantor.service runs and its metrics say board and player ready
# (/run is the container's own).
says_ready() {
  inside "cat /run/vantor/metrics.prom" 2>/dev/null >"$out/metrics.prom"
  grep -qx "vantor_board_ready 1" "$out/metrics.prom" && grep -qx "vantor_player_ready 1" "$out/metrics.prom"
}
ready() {
  for _ in $(seq 600); do says_ready && break; sleep 0.1; done
  [ "$(show ActiveState vantor)" = active ] || { journal vantor | tail -20; fail "$1: vantor.service is $(show ActiveState vantor)"; }
  says_ready || { cat "$out/metrics.prom"; journal vantor | tail -20; fail "$1: the metrics do not say board and player ready"; }
}
web_running() {
  [ "$(show ActiveState vantor-web)" = active ] || { journal vantor-web | tail -20; fail "$1: vantor-web.service is $(show ActiveState vantor-web)"; }
}

# A fresh install: the settings name no ports, so vantor.service is not
# started (its condition fails, which is no failure), says so once and is
# not tried again.
in_root "dpkg -i /var/cache/debs/new/*.deb"
web_running "install"
[ "$(show ActiveState vantor)" = inactive ] || fail "install with no ports named: vantor.service is $(show ActiveState vantor)/$(show SubState vantor)"
sleep 1
said=$(journal vantor | grep -c "vantor: not started: name the ports as VANTOR_COM1 (the player) and VANTOR_COM2 (the game board) in /etc/default/vantor")
[ "$said" = 1 ] || { journal vantor; fail "install with no ports named: the journal says what to set $said times, not once"; }
[ "$(show NRestarts vantor)" = 0 ] || fail "install with no ports named: vantor.service restarted $(show NRestarts vantor) times"
# vantor-player, where it was built: not started either until its settings
# give its command line, and said once.
case " $packages " in *" vantor-player "*)
  [ "$(show ActiveState vantor-player)" = inactive ] ||
    fail "install with no player options: vantor-player.service is $(show ActiveState vantor-player)/$(show SubState vantor-player)"
  said=$(journal vantor-player | grep -c "vantor-player: not started: give its command line as VANTOR_PLAYER_OPTIONS in /etc/default/vantor-player")
  [ "$said" = 1 ] || { journal vantor-player; fail "install with no player options: the journal says what to set $said times, not once"; }
  [ "$(show NRestarts vantor-player)" = 0 ] || fail "install with no player options: vantor-player.service restarted" ;;
esac
echo "ok: installed $packages($version): vantor-web runs; vantor.service, no ports named, is not started and says once what to set"

# A port named that is not there (an adapter not plugged in): the bridge
# ends with the device's name, and systemd tries again at the unit's pace.
settings=$root/etc/default/vantor
printf 'VANTOR_COM1=/dev/ttyUSB7\nVANTOR_COM2=/dev/ttyUSB8\n' >>"$settings"
in_root "systemctl start vantor || true"
for _ in $(seq 300); do [ "$(show SubState vantor)" = auto-restart ] && break; sleep 0.1; done
[ "$(show SubState vantor)" = auto-restart ] || { journal vantor | tail; fail "a missing port: vantor.service is $(show ActiveState vantor)/$(show SubState vantor), not waiting to start again"; }
journal vantor | grep -q "/dev/ttyUSB7" || { journal vantor | tail; fail "a missing port: the journal does not name /dev/ttyUSB7"; }
pace="$(show RestartUSec vantor) $(show StartLimitBurst vantor) $(show StartLimitIntervalUSec vantor)"
[ "$pace" = "15s 20 10min" ] || fail "a missing port: retried at $pace (restart, burst, interval), not 15s 20 10min"
in_root "systemctl stop vantor"
sed -i '/^VANTOR_COM[12]=\/dev\/ttyUSB[78]$/d' "$settings"
echo "ok: a missing port is named in the journal and tried again every 15 s, at most 20 times in 10 minutes"

# The peer and a drop-in that gives the bridge its ptys.
in_root "systemd-run --unit=pty-peer python3 /usr/local/lib/pty-peer.py"
for _ in $(seq 600); do inside "test -s /run/pty-peer.env" && break; sleep 0.1; done
inside "test -s /run/pty-peer.env" || { journal pty-peer; fail "the pty peer did not start"; }
mkdir -p "$root/etc/systemd/system/vantor.service.d"
cat >"$root/etc/systemd/system/vantor.service.d/ptys.conf" <<'UNIT'
[Service]
DeviceAllow=char-pts rw
EnvironmentFile=/run/pty-peer.env
UNIT
in_root "systemctl daemon-reload; systemctl start vantor"
ready "ports named"
web_running "ports named"
in_root "python3 /usr/local/lib/get.py http://127.0.0.1:9631/metrics"
grep -qx "vantor_board_ready 1" "$out/step.log" && grep -qx "vantor_player_ready 1" "$out/step.log" ||
  { cat "$out/step.log"; fail "vantor-web's /metrics lacks the bridge's board and player ready"; }
# What systemd said of the units as it loaded them: no setting it ignores.
inside "journalctl -b -o cat _PID=1 --no-pager" >"$out/systemd.log" 2>&1
grep -E "vantor(-web)?\.service(\.d/[^:]*)?:[0-9]+:" "$out/systemd.log" && fail "systemd finds fault with a unit's settings (above)"
echo "ok: the ports named, the bridge runs, board and player ready; vantor-web serves its metrics"

# Debian's node-exporter (user prometheus), set up as docs/watching.md says.
setup=$(sed -n '/^sudo adduser prometheus vantor$/,/^sudo systemctl restart prometheus-node-exporter$/s/^sudo //p' "$here/../../docs/watching.md")
[ "$(echo "$setup" | wc -l)" = 3 ] || fail "docs/watching.md lacks the node-exporter setup (adduser, ln, restart)"
in_root "$setup"
in_root "python3 /usr/local/lib/get.py http://127.0.0.1:9100/metrics"
grep -qx "vantor_board_ready 1" "$out/step.log" ||
  { grep -E "vantor|textfile" "$out/step.log"; fail "node-exporter's /metrics lacks vantor_board_ready 1"; }
rm "$root/var/lib/prometheus/node-exporter/vantor.prom"
echo "ok: node-exporter, set up as docs/watching.md says, serves the bridge's metrics"

# The sandbox, as the kernel sees the bridge's process.
pid=$(show MainPID vantor)
[ "$pid" -gt 0 ] || fail "vantor.service has no main process"
status=$(inside "cat /proc/$pid/status")
for want in "CapEff:	0000000000000000" "CapPrm:	0000000000000000" "NoNewPrivs:	1" "Seccomp:	2"; do
  echo "$status" | grep -qx "$want" || { echo "$status"; fail "vantor's process lacks '$want'"; }
done
# A network namespace of its own (the container's has lo too), with lo alone.
[ "$(inside "readlink /proc/$pid/ns/net")" != "$(inside "readlink /proc/1/ns/net")" ] ||
  fail "vantor shares the container's network namespace"
links=$(inside "tail -n +3 /proc/$pid/net/dev" | cut -d: -f1 | tr -d ' ' | tr '\n' ' ')
[ "$links" = "lo " ] || fail "vantor's network namespace has: $links"
# Its system call filter and address families, from the installed unit,
# given to a program run as root: chroot (of @privileged), which root may
# make, is refused, and so is an IP socket.
filter=$(grep -E '^(SystemCall(Filter|Architectures|ErrorNumber)|RestrictAddressFamilies)=' "$root$(show FragmentPath vantor)" |
  sed "s/.*/-p '&'/" | tr '\n' ' ')
probe='import os, socket
try:
    os.chroot("/"); print("chroot made")
except OSError as e: print("chroot:", e.strerror)
try:
    socket.socket(socket.AF_INET, socket.SOCK_DGRAM); print("socket made")
except OSError as e: print("socket:", e.strerror)'
in_root "systemd-run --wait --pipe --quiet python3 -c '$probe'"
grep -q "chroot made" "$out/step.log" && grep -q "socket made" "$out/step.log" ||
  { cat "$out/step.log"; fail "chroot or an IP socket refused without the unit's filter"; }
in_root "systemd-run --wait --pipe --quiet $filter python3 -c '$probe'"
grep -qx "chroot: Operation not permitted" "$out/step.log" ||
  { cat "$out/step.log"; fail "vantor's system call filter did not refuse chroot with EPERM"; }
grep -q "socket made" "$out/step.log" && { cat "$out/step.log"; fail "vantor's address families let an IP socket through"; }
echo "ok: the bridge's sandbox: no capabilities, no new privileges, seccomp refuses chroot and IP sockets, a network of its own with lo alone"

# The device policy: enforced only where the container's systemd can put
# a device filter on its cgroups.
# Where it cannot, what systemd made of the unit's device settings is
# checked: the policy closed, the port classes and the drop-in's ptys read
# and written.
policy="$(show DevicePolicy vantor): $(show DeviceAllow vantor | paste -sd, -)"
for want in "closed:" "char-ttyS rw" "char-ttyUSB rw" "char-ttyACM rw" "char-ttyAMA rw" "char-pts rw"; do
  echo "$policy" | grep -qF "$want" || fail "vantor's device policy, as systemd read it, lacks $want: $policy"
done
if inside "systemd-run --wait --pipe --quiet -p DevicePolicy=strict head -c 1 /dev/zero" >/dev/null 2>&1; then
  echo "note: this container's systemd does not enforce DevicePolicy (its cgroups have no device filter); as read: $policy"
else
  com1=$(inside "sed -n 's/^VANTOR_COM1=//p' /run/pty-peer.env")
  inside "systemd-run --wait --pipe --quiet -p DevicePolicy=closed -p 'DeviceAllow=char-ttyS rw' sh -c 'exec 3<>$com1'" \
    >/dev/null 2>&1 && fail "DevicePolicy=closed without char-pts let $com1 open"
  echo "ok: the device policy holds: without DeviceAllow=char-pts a pty does not open"
fi

# A refused keyword: status 2, failed once, not restarted.
sed -i 's/^VANTOR_KEYWORDS=.*/VANTOR_KEYWORDS=PIONEER NOSUCHWORD/' "$settings"
in_root "systemctl restart vantor || true"
for _ in $(seq 600); do [ "$(show ActiveState vantor)" = failed ] && break; sleep 0.1; done
[ "$(show ActiveState vantor)" = failed ] || fail "a refused keyword: vantor.service is $(show ActiveState vantor)/$(show SubState vantor)"
[ "$(show ExecMainStatus vantor)" = 2 ] || fail "a refused keyword: vantor ended with $(show ExecMainStatus vantor)"
[ "$(show NRestarts vantor)" = 0 ] || fail "a refused keyword: vantor.service was restarted $(show NRestarts vantor) times"
echo "ok: a refused keyword ends the bridge with 2 and the unit stays failed, not restarted"
sed -i 's/^VANTOR_KEYWORDS=.*/VANTOR_KEYWORDS=PIONEER/' "$settings"
in_root "systemctl reset-failed vantor; systemctl start vantor"
ready "restart after the refused keyword"

# Upgrade: both restarted (new main processes), the bridge ready again.
before="$(show MainPID vantor) $(show MainPID vantor-web)"
in_root "rm -f /run/vantor/metrics.prom"
in_root "dpkg -i /var/cache/debs/next/*.deb"
web_running "upgrade"
ready "upgrade"
after="$(show MainPID vantor) $(show MainPID vantor-web)"
for i in 1 2; do
  [ "$(echo "$before" | cut -d' ' -f$i)" != "$(echo "$after" | cut -d' ' -f$i)" ] || fail "upgrade: a service was not restarted (main processes $before, then $after)"
done
echo "ok: upgraded to $version+1, both services restarted"

in_root "dpkg -r $packages"
for unit in vantor vantor-web; do
  [ "$(show ActiveState $unit)" = inactive ] || fail "remove: $unit.service is $(show ActiveState $unit)"
done
left=$(inside 'for p in /proc/[0-9]*; do c=$(cat $p/comm 2>/dev/null); case $c in vantor|vantor-web) echo "$p $c";; esac; done')
[ -z "$left" ] || fail "remove: still running: $left"
echo "ok: removed, both services stopped"

in_root "dpkg -P $packages; systemctl stop pty-peer; rm -r /etc/systemd/system/vantor.service.d; systemctl daemon-reload"
snapshot "$out/now.list"
diff "$out/clean.list" "$out/now.list" >"$out/left.diff" || { cat "$out/left.diff"; fail "purge: the root is not as before"; }
echo "ok: purged, nothing of the packages left"
stop_container
trap - EXIT
rm -rf "$root"
