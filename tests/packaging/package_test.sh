#!/bin/sh
# The Debian package, as a packager builds it: dpkg-buildpackage from a
# clean copy of the tree (its tracked files) without the tests (the suite
# has run them), or for another architecture (-a ARCH, a cross build).
# Checked: the files the install places, the settings a conffile, the
# dependencies found; lintian -I -E --pedantic on each .deb reports no
# error, warning or hardening tag; unpacked, the programs run (under the
# emulator in a cross build). Then, for a package of this machine's
# architecture, the unpacked vantor in its unit's sandbox
# (unit_sandbox_test.sh) and the package's whole life (lifecycle_test.sh).
# Usage: package_test.sh SCRATCH_DIR [ARCH [EMULATOR...]]
. "$(dirname "$0")/common.sh"
need dpkg-buildpackage dh lintian git
out=$1
build_arch=$(dpkg --print-architecture)
arch=${2:-$build_arch}
[ $# -ge 2 ] && shift 2 || shift $#
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
scratch "$out"
src=$out/vantor
mkdir -p "$src"
(cd "$top" && git ls-files -z | xargs -0 tar -cf - ) | tar -xf - -C "$src"

if [ "$arch" = "$build_arch" ]; then
  set -- "$@"
  cross=""
else
  cross="-a $arch -Pcross,nocheck"
fi
# shellcheck disable=SC2086
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b -Pnocheck $cross) \
  >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; fail "dpkg-buildpackage $cross"; }
version=$(cd "$src" && dpkg-parsechangelog -SVersion)
deb=$out/vantor_${version}_$arch.deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$out")"
[ -f "$out/vantor-dbgsym_${version}_$arch.deb" ] || fail "no vantor-dbgsym_${version}_$arch.deb"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q "libc6 (>= " || fail "Depends lacks libc6 with its version: $depends"
echo "$depends" | grep -q "systemd" || fail "Depends lacks what creates the vantor user: $depends"
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected="./usr/bin/vantor ./usr/bin/vantor-sim ./usr/bin/vantor-timeline ./usr/share/man/man1/vantor.1.gz
  ./usr/share/man/man1/vantor-sim.1.gz ./usr/share/man/man1/vantor-timeline.1.gz
  ./lib/systemd/system/vantor.service ./usr/lib/sysusers.d/vantor.conf ./etc/default/vantor
  ./usr/share/doc/vantor/copyright ./usr/share/doc/vantor/changelog.gz
  ./usr/bin/vantor-web ./usr/share/man/man1/vantor-web.1.gz ./lib/systemd/system/vantor-web.service
  ./usr/lib/sysusers.d/vantor-web.conf ./etc/default/vantor-web ./usr/share/vantor/vantor.rules.yml"
case $arch in amd64|i386) expected="$expected ./usr/share/vantor/dos/VANTOR.COM" ;; esac
for file in $expected; do
  echo "$files" | grep -qx "$file" || fail "the package lacks $file"
done
dpkg-deb -e "$deb" "$out/control"
for conffile in /etc/default/vantor /etc/default/vantor-web; do
  grep -qx "$conffile" "$out/control/conffiles" || fail "$conffile is not a conffile"
done

for each in "$deb" "$out/vantor-dbgsym_${version}_$arch.deb"; do
  lintian -I -E --pedantic --tag-display-limit 0 "$each" 2>&1 | grep -v "running with root privileges" >"$out/lintian.log" || true
  cat "$out/lintian.log"
  grep -qE "^[EW]: " "$out/lintian.log" && fail "lintian: errors or warnings on $(basename "$each")"
  grep -q "hardening" "$out/lintian.log" && fail "lintian: a hardening tag on $(basename "$each")"
done

root=$out/unpacked
dpkg-deb -x "$deb" "$root"
got=$("$@" "$root/usr/bin/vantor" --version) || fail "vantor --version ended with $?"
[ "$got" = "vantor $version" ] || fail "vantor --version printed '$got'"
"$@" "$root/usr/bin/vantor-sim" PIONEER >"$out/sim.log" 2>&1 || { tail -20 "$out/sim.log"; fail "vantor-sim PIONEER ended with $?"; }
grep -q "^result: .* expectations held" "$out/sim.log" || { tail -20 "$out/sim.log"; fail "vantor-sim PIONEER: no result"; }
got=$("$@" "$root/usr/bin/vantor-timeline" --version) || fail "vantor-timeline --version ended with $?"
[ "$got" = "vantor-timeline $version" ] || fail "vantor-timeline --version printed '$got'"
echo "ok: $(basename "$deb")"
[ "$arch" = "$build_arch" ] || exit 0

status=0
sh "$here/unit_sandbox_test.sh" "$root/lib/systemd/system/vantor.service" "$root/usr/bin/vantor" || [ $? = 77 ] || status=1
sh "$here/lifecycle_test.sh" "$deb" "$out/life" || [ $? = 77 ] || status=1
exit $status
