#!/bin/sh
# The packages' whole life on a throw-away Debian 12 root (mmdebstrap, from
# the registry this machine reaches). Each package alone (vantor-web with
# the vantor it depends on): installed, its users and services there, then
# purged, and the root is as before. All together: install; an edit of the
# settings; upgrade to a higher version (the edits kept, the services
# restarted); remove (the edits kept); purge (the root as before but for the
# system users, which stay). Given OLD_DEB, the single package of the
# version before: the upgrade from it to all the packages (the edits kept,
# no file in two packages) and to vantor alone (vantor-web's unit and its
# enablement gone), each then purged. systemd does not run in the root: a
# stand-in systemctl records what the maintainer scripts ask of it (the
# units under a real systemd: nspawn_test.sh).
# Skipped with a message, also in CI, where the registry cannot be reached.
# Usage: lifecycle_test.sh DEB_DIR SCRATCH_DIR [OLD_DEB [SUITE [MIRROR]]]
. "$(dirname "$0")/common.sh"
need mmdebstrap dpkg-deb
debs=$1
out=$2
old=${3:-}
suite=${4:-bookworm}
mirror=${5:-}
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, for mmdebstrap and chroot"; exit 77; }
scratch "$out"
root=$out/root
main=$(find "$debs" -maxdepth 1 -name 'vantor_*.deb' | head -1)
[ -f "$main" ] || fail "no vantor_*.deb in $debs"
version=$(dpkg-deb -f "$main" Version)
[ -z "$old" ] || [ -f "$old" ] || fail "no package at $old"

# The packages, and the same one version higher.
packages_and_next "$debs" "$out" "$version"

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
mkdir -p "$root/tmp/new" "$root/tmp/next"
cp "$out"/new/*.deb "$root/tmp/new/"
cp "$out"/next/*.deb "$root/tmp/next/"
[ -z "$old" ] || cp "$old" "$root/tmp/old.deb"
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
}
asked_done() { : >"$root/tmp/systemctl.log"; }
wants=$root/etc/systemd/system/multi-user.target.wants
settings=$root/etc/default/vantor
# The root's files, but for what dpkg, apt and the scratch folders keep and
# the backups of the user database.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
     -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log/apt \
     -o -path ./var/log/dpkg.log -o -path ./var/log/alternatives.log \) -prune -o -print) |
    grep -vE '^\./etc/(passwd|group|shadow|gshadow|subuid|subgid)-$' | sort >"$1"
}
# purge PACKAGE...: purged, dpkg knows none of them, the root is as before.
purge() {
  in_root "dpkg -P $*"
  for purged in "$@"; do
    [ -z "$(chroot "$root" dpkg-query -W -f='${Status}' "$purged" 2>/dev/null)" ] || fail "purge: dpkg still knows $purged"
  done
  snapshot "$out/now.list"
  diff "$out/clean.list" "$out/now.list" >"$out/left.diff" || { cat "$out/left.diff"; fail "purge of $*: the root is not as before"; }
}
users() {
  if [ -e "$root/usr/bin/vantor" ]; then
    chroot "$root" id -nG vantor | grep -qw dialout || fail "$1: vantor is not in dialout"
  fi
  if [ -e "$root/usr/bin/vantor-web" ]; then
    chroot "$root" getent passwd vantor-web >/dev/null || fail "$1: no vantor-web user"
    chroot "$root" id -nG vantor-web | grep -qw dialout && fail "$1: vantor-web is in dialout"
  fi
  if [ -e "$root/usr/bin/vantor-player" ]; then
    for group in video render audio dialout vantor; do
      chroot "$root" id -nG vantor-player | grep -qw $group || fail "$1: vantor-player is not in $group"
    done
  fi
}

# What the packages depend on comes from the registry, as with apt install;
# the packages themselves go in with dpkg, whose maintainer scripts then find
# the stand-in systemctl on the PATH.
for deb in "$root"/tmp/new/*.deb ${old:+"$root/tmp/old.deb"}; do
  depends=$(dpkg-deb -f "$deb" Depends | sed 's/vantor ([^)]*),* *//')
  [ -z "$depends" ] || in_root "apt-get satisfy -y --no-install-recommends \"$depends\""
done
snapshot "$out/clean.list"

# Each package alone.
for package in $packages; do
  with=""
  [ "$package" = vantor-web ] && with=/tmp/new/vantor.deb
  in_root "dpkg -i $with /tmp/new/$package.deb"
  chroot "$root" dpkg -L "$package" | while read -r file; do
    [ -e "$root$file" ] || echo "$file"
  done >"$out/missing.list"
  [ ! -s "$out/missing.list" ] || fail "$package installed alone lacks $(cat "$out/missing.list")"
  case $package in
    vantor|vantor-web|vantor-player)
      users "$package installed alone"
      [ -L "$wants/$package.service" ] || fail "$package installed alone: $package.service is not enabled"
      asked "start.* $package\.service" "$package installed alone" ;;
  esac
  asked_done
  if [ "$package" = vantor-web ]; then
    in_root "dpkg -P vantor-web"
    [ -L "$wants/vantor.service" ] || fail "purge of vantor-web: vantor.service is no longer enabled"
    [ -e "$settings" ] || fail "purge of vantor-web: $settings went with it"
    [ ! -e "$settings-web" ] || fail "purge of vantor-web: $settings-web stays"
    purge vantor
  else
    purge "$package"
  fi
  echo "ok: $package installed and purged alone"
done

# All together, through their life (vantor-player where it was built).
player_unit=""
case " $packages " in *" vantor-player "*) player_unit=vantor-player ;; esac
in_root "dpkg -i /tmp/new/*.deb"
users "install"
for unit in vantor vantor-web $player_unit; do
  [ -L "$wants/$unit.service" ] || fail "install: $unit.service is not enabled"
  asked "start.* $unit\.service" "install"
done
asked_done
echo "ok: installed $packages($version), the services enabled and started"

edit() {
  sed -i 's/^VANTOR_KEYWORDS=.*/VANTOR_KEYWORDS=SONY LDP_BR_4800/' "$settings"
  sed -i 's/^VANTOR_WEB_OPTIONS=.*/VANTOR_WEB_OPTIONS="--listen 0.0.0.0:9631"/' "$settings-web"
  player_edited=""
  if [ -e "$settings-player" ]; then
    sed -i 's|^VANTOR_PLAYER_OPTIONS=.*|VANTOR_PLAYER_OPTIONS="--kind SONY"|' "$settings-player"
    player_edited=yes
  fi
  mkdir -p "$root/var/log/vantor"
  echo "a wire log" >"$root/var/log/vantor/wire.log"
}
kept() {
  grep -qx "VANTOR_KEYWORDS=SONY LDP_BR_4800" "$settings" || fail "$1: the edit of $settings was lost"
  grep -qx 'VANTOR_WEB_OPTIONS="--listen 0.0.0.0:9631"' "$settings-web" || fail "$1: the edit of $settings-web was lost"
  [ -z "$player_edited" ] || grep -qx 'VANTOR_PLAYER_OPTIONS="--kind SONY"' "$settings-player" ||
    fail "$1: the edit of $settings-player was lost"
}
edit
in_root "dpkg -i /tmp/next/*.deb"
kept "upgrade"
for package in $packages; do
  [ "$(chroot "$root" dpkg-query -W -f='${Version}' "$package")" = "$version+1" ] || fail "upgrade: $package is not $version+1"
done
asked "restart.* vantor\.service" "upgrade"
asked "restart.* vantor-web\.service" "upgrade"
[ -z "$player_unit" ] || asked "restart.* vantor-player\.service" "upgrade"
asked_done
echo "ok: upgraded to $version+1, the edits kept, the services restarted"

in_root "dpkg -r $packages"
[ ! -e "$root/usr/bin/vantor" ] || fail "remove: /usr/bin/vantor stays"
kept "remove"
asked "stop.* vantor\.service" "remove"
asked "stop.* vantor-web\.service" "remove"
[ -z "$player_unit" ] || asked "stop.* vantor-player\.service" "remove"
asked_done
echo "ok: removed, the edits kept, the services stopped"
purge $packages
echo "ok: purged, nothing of the packages left"

if [ -z "$old" ]; then
  echo "note: no package of the version before given; the upgrade from it was not tried"
  rm -rf "$root"
  exit 0
fi
old_version=$(dpkg-deb -f "$old" Version)
dpkg --compare-versions "$old_version" lt "$version" || fail "the old package's $old_version is not below $version"
# As apt upgrades, which orders the packages by their Breaks; the edited
# settings file is kept, as the conffile question's default answer says.
# (apt gives dpkg a PATH of its own, here with the stand-in systemctl.)
upgrade="apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-confold -o DPkg::Path=\$PATH"
in_root "dpkg -i /tmp/old.deb"
asked_done
edit
in_root "$upgrade /tmp/new/*.deb"
kept "upgrade from $old_version"
users "upgrade from $old_version"
for unit in vantor vantor-web; do
  [ -L "$wants/$unit.service" ] || fail "upgrade from $old_version: $unit.service is no longer enabled"
done
asked "restart.* vantor\.service" "upgrade from $old_version"
asked_done
purge $packages
echo "ok: upgraded from the single package $old_version to $packages, the edits kept; purged"

in_root "dpkg -i /tmp/old.deb"
asked_done
in_root "$upgrade /tmp/new/vantor.deb"
for gone in /usr/bin/vantor-web /usr/bin/vantor-sim "$(unit_dir)/vantor-web.service" "${wants#"$root"}/vantor-web.service"; do
  [ ! -e "$root$gone" ] && [ ! -L "$root$gone" ] || fail "upgrade from $old_version to vantor alone: $gone stays"
done
[ -L "$wants/vantor.service" ] || fail "upgrade from $old_version to vantor alone: vantor.service is no longer enabled"
asked_done
purge vantor
echo "ok: upgraded from the single package $old_version to vantor alone, vantor-web's unit forgotten; purged"
rm -rf "$root"
