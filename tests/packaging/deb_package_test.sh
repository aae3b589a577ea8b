#!/bin/sh
# The Debian package: built with CPack from the build folder into a scratch
# folder, named vantor_<version>_<architecture>.deb, with dependencies from
# dpkg-shlibdeps and every file the install places; lintian reports no
# error; unpacked (never installed), its programs run from there.
# Usage: deb_package_test.sh BUILD_DIR SCRATCH_DIR VERSION WITH_DOS(0|1) WITH_TIMELINE(0|1) ARCH [EMULATOR...]
# ARCH is the package's architecture; EMULATOR, in a cross build, the
# command that runs the target's programs here (qemu's user-mode emulator).
. "$(dirname "$0")/common.sh"
need cpack dpkg-deb dpkg-shlibdeps lintian
build=$1
out=$2
version=$3
with_dos=$4
with_timeline=$5
arch=$6
shift 6
scratch "$out"
deb=$out/vantor_${version}_$arch.deb

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; fail "cpack"; }
[ -f "$deb" ] || fail "no $deb; made: $(ls "$out")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q "libc6 (>= " || fail "Depends lacks libc6 with its version: $depends"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected="./usr/bin/vantor ./usr/bin/vantor-sim ./usr/share/man/man1/vantor.1.gz
  ./usr/share/man/man1/vantor-sim.1.gz ./usr/lib/systemd/system/vantor.service
  ./usr/lib/sysusers.d/vantor.conf ./etc/default/vantor ./usr/share/doc/vantor/README.md
  ./usr/share/doc/vantor/copyright ./usr/share/doc/vantor/changelog.gz"
[ "$with_dos" = 1 ] && expected="$expected ./usr/share/vantor/dos/VANTOR.COM"
[ "$with_timeline" = 1 ] && expected="$expected ./usr/bin/vantor-timeline ./usr/share/man/man1/vantor-timeline.1.gz"
for file in $expected; do
  echo "$files" | grep -qx "$file" || fail "the package lacks $file"
done
dpkg-deb -e "$deb" "$out/control"
grep -qx /etc/default/vantor "$out/control/conffiles" || fail "/etc/default/vantor is not a conffile"

# Errors fail; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1
lintian_status=$?
grep -v "running with root privileges" "$out/lintian.log"
[ $lintian_status = 0 ] || fail "lintian reports errors"

root=$out/root
dpkg-deb -x "$deb" "$root"
got=$("$@" "$root/usr/bin/vantor" --version) || fail "vantor --version ended with $?"
[ "$got" = "vantor $version" ] || fail "vantor --version printed '$got'"
"$@" "$root/usr/bin/vantor-sim" PIONEER >"$out/sim.log" 2>&1 || { tail -20 "$out/sim.log"; fail "vantor-sim PIONEER ended with $?"; }
grep -q "^result: .* expectations held" "$out/sim.log" || { tail -20 "$out/sim.log"; fail "vantor-sim PIONEER: no result"; }
if [ "$with_timeline" = 1 ]; then
  got=$("$@" "$root/usr/bin/vantor-timeline" --version) || fail "vantor-timeline --version ended with $?"
  [ "$got" = "vantor-timeline $version" ] || fail "vantor-timeline --version printed '$got'"
fi
echo "ok: $(basename "$deb")"
