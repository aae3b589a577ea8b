#!/bin/sh
# The package's whole life on a throw-away Debian 12 root (mmdebstrap, from
# the registry this machine reaches): install; an edit of the settings;
# upgrade to a higher version (the edit kept, the service restarted);
# remove (the edit kept); purge (no unit link, no settings file, no log
# folder; the vantor user may stay). systemd does not run in the root: a
# stand-in systemctl records what the maintainer scripts ask of it.
# Skipped with a message, also in CI, where the registry cannot be reached.
# Usage: lifecycle_test.sh DEB SCRATCH_DIR [SUITE [MIRROR]]
. "$(dirname "$0")/common.sh"
need mmdebstrap dpkg-deb
deb=$1
out=$2
suite=${3:-bookworm}
mirror=${4:-}
[ -f "$deb" ] || fail "no package at $deb"
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, for mmdebstrap and chroot"; exit 77; }
scratch "$out"
root=$out/root

# The same package, one version higher, as an upgrade would bring it.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$out/next"
sed -i "s/^Version: .*/Version: $version+1/" "$out/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$out/next" "$out/next.deb" >/dev/null || fail "repacking $version+1"

# shellcheck disable=SC2086
if ! mmdebstrap --variant=apt --include=systemd,init-system-helpers --skip=cleanup/apt \
    "$suite" "$root" $mirror >"$out/mmdebstrap.log" 2>&1; then
  if grep -qE "Could not resolve|Failed to fetch|Temporary failure|Connection (refused|failed|timed out)|Unable to connect|Network is unreachable|Release file .* is not valid|does not have a Release file" "$out/mmdebstrap.log"; then
    tail -5 "$out/mmdebstrap.log"
    echo "SKIP: the package registry cannot be reached; the package's life was not tried"
    exit 77
  fi
  tail -30 "$out/mmdebstrap.log"
  fail "mmdebstrap $suite"
fi
cp "$deb" "$root/tmp/vantor.deb"
cp "$out/next.deb" "$root/tmp/vantor-next.deb"
mkdir -p "$root/run/systemd/system" "$root/usr/local/sbin"
cat >"$root/usr/local/sbin/systemctl" <<'SHIM'
#!/bin/sh
# What needs a running systemd is recorded; the rest (enable, presets,
# is-enabled) is done by the real systemctl on the files.
echo "systemctl $*" >>/tmp/systemctl.log
for word in "$@"; do
  case $word in
    daemon-reload|start|stop|restart|try-restart|reload|is-active) exit 0 ;;
    is-enabled) exec /bin/systemctl --root=/ "$@" ;;
  esac
done
exec /bin/systemctl "$@"
SHIM
chmod 755 "$root/usr/local/sbin/systemctl"

in_root() {
  chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive sh -c "$1" >"$out/step.log" 2>&1 || { cat "$out/step.log"; fail "$1"; }
}
asked() {
  grep -q "$1" "$root/tmp/systemctl.log" || fail "$2 did not ask systemctl to $1: $(cat "$root/tmp/systemctl.log")"
  : >"$root/tmp/systemctl.log"
}
link=$root/etc/systemd/system/multi-user.target.wants/vantor.service
settings=$root/etc/default/vantor

# What the package depends on comes from the registry, as with apt install;
# the package itself goes in with dpkg, whose maintainer scripts then find
# the stand-in systemctl on the PATH.
in_root "apt-get satisfy -y --no-install-recommends \"\$(dpkg-deb -f /tmp/vantor.deb Depends)\""
in_root "dpkg -i /tmp/vantor.deb"
chroot "$root" getent passwd vantor >/dev/null || fail "install: no vantor user"
chroot "$root" id -nG vantor | grep -qw dialout || fail "install: vantor is not in dialout"
chroot "$root" getent passwd vantor-web >/dev/null || fail "install: no vantor-web user"
chroot "$root" id -nG vantor-web | grep -qw dialout && fail "install: vantor-web is in dialout"
[ -L "$link" ] || fail "install: the service is not enabled"
asked "start.* vantor\.service" "install"
echo "ok: installed $version, the service enabled and started"

sed -i 's/^VANTOR_KEYWORDS=.*/VANTOR_KEYWORDS=SONY LDP_BR_4800/' "$settings"
mkdir -p "$root/var/log/vantor"
echo "a wire log" >"$root/var/log/vantor/wire.log"

in_root "dpkg -i /tmp/vantor-next.deb"
grep -qx "VANTOR_KEYWORDS=SONY LDP_BR_4800" "$settings" || fail "upgrade: the edit was lost"
[ "$(chroot "$root" dpkg-query -W -f='${Version}' vantor)" = "$version+1" ] || fail "upgrade: not $version+1"
asked "restart.* vantor\.service" "upgrade"
echo "ok: upgraded to $version+1, the edit kept, the service restarted"

in_root "dpkg -r vantor"
[ ! -e "$root/usr/bin/vantor" ] || fail "remove: /usr/bin/vantor stays"
grep -qx "VANTOR_KEYWORDS=SONY LDP_BR_4800" "$settings" || fail "remove: the edit was lost"
asked "stop.* vantor\.service" "remove"
echo "ok: removed, the edit kept, the service stopped"

in_root "dpkg -P vantor"
[ ! -e "$settings" ] || fail "purge: $settings stays"
[ ! -e "$settings-web" ] || fail "purge: $settings-web stays"
[ ! -L "$link" ] || fail "purge: the unit link stays"
[ -z "$(find "$root/etc/systemd" -name 'vantor*')" ] || fail "purge: left $(find "$root/etc/systemd" -name 'vantor*')"
[ ! -e "$root/var/log/vantor" ] || fail "purge: /var/log/vantor stays"
[ -z "$(chroot "$root" dpkg-query -W -f='${Status}' vantor 2>/dev/null)" ] || fail "purge: dpkg still knows vantor"
echo "ok: purged, nothing of the package left"
rm -rf "$root"
