#!/bin/sh
# The Debian packages, as a packager builds them: dpkg-buildpackage from a
# clean copy of the tree (its tracked files), without the tests unless
# VANTOR_PACKAGE_TESTS=1, or for another architecture (-a ARCH, a cross
# build).
# Checked: each package's files, its settings conffiles, the dependencies
# found (the shared C++ runtime; libmicrohttpd for vantor-web alone), the
# Breaks and Replaces on the single package of old; lintian -I -E --pedantic
# on each .deb reports no error, warning or hardening tag; unpacked, the
# programs run (under the emulator in a cross build). Then, for packages of
# this machine's architecture: debian/tests' checks on the unpacked
# programs, the unpacked vantor in its unit's sandbox (unit_sandbox_test.sh),
# the packages' whole life (lifecycle_test.sh), with the upgrade from
# the single package of the version before, built from git, and their units
# under systemd in a booted root (nspawn_test.sh).
# Usage: package_test.sh SCRATCH_DIR [ARCH [EMULATOR...]]
# Run by root with VANTOR_BUILD_USER=USER, the packages are built by that
# plain user, as Debian's build daemons build them; the checks that need
# root are root's.
. "$(dirname "$0")/common.sh"
need dpkg-buildpackage dh lintian git pkg-config
out=$1
build_arch=$(dpkg --print-architecture)
arch=${2:-$build_arch}
[ $# -ge 2 ] && shift 2 || shift $#
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
scratch "$out"
# build_debs SRC LOG check|nocheck [ARGS...]: the binary packages of the
# source tree SRC, beside it, with or without the tests, as Debian's build
# daemons build them: as a plain user. Run by root with VANTOR_BUILD_USER
# set, the build is that user's, in a folder of its own (which it can reach
# wherever SRC is); the results and the tree then move back.
build_debs() {
  tree=$1 log=$2 check=$3
  shift 3
  options="parallel=$(nproc)"
  if [ "$check" = nocheck ]; then
    options="nocheck $options"
    set -- -Pnocheck "$@"
  fi
  if [ -z "${VANTOR_BUILD_USER:-}" ] || [ "$(id -u)" != 0 ]; then
    (cd "$tree" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc -b "$@") >"$log" 2>&1
    return
  fi
  home=$(mktemp -d /var/tmp/vantor-build.XXXXXX)
  mv "$tree" "$home/vantor"
  chown -R "$VANTOR_BUILD_USER": "$home"
  built=0
  (cd "$home/vantor" && runuser -u "$VANTOR_BUILD_USER" -- env HOME="$home" DEB_BUILD_OPTIONS="$options" \
     dpkg-buildpackage -us -uc -b "$@") >"$log" 2>&1 || built=$?
  mv "$home/vantor" "$tree"
  find "$home" -maxdepth 1 -type f -exec mv {} "$(dirname "$tree")/" \;
  rm -rf "$home"
  return $built
}
src=$out/vantor
mkdir -p "$src"
(cd "$top" && git ls-files -z | xargs -0 tar -cf - ) | tar -xf - -C "$src"

# The tests run in a native build when VANTOR_PACKAGE_TESTS=1, as in a
# build daemon's (.ci/run has run the same suite as the same plain user
# just before, and leaves them out); a cross build can't run them.
check=nocheck
cross=""
if [ "$arch" != "$build_arch" ]; then
  cross="-a $arch -Pcross,nocheck"
elif [ "${VANTOR_PACKAGE_TESTS:-0}" = 1 ]; then
  check=check
fi
units=$(unit_dir)
# shellcheck disable=SC2086
build_debs "$src" "$out/build.log" $check $cross || { tail -40 "$out/build.log"; fail "dpkg-buildpackage $cross"; }
version=$(cd "$src" && dpkg-parsechangelog -SVersion)
# vantor-player among them, with the architecture's libmpv (a cross build
# has it in the ARM build root of tests/cross/arm_root.sh).
for each in vantor vantor-web vantor-tools vantor-player; do
  [ -f "$out/${each}_${version}_$arch.deb" ] || fail "no ${each}_${version}_$arch.deb; made: $(ls "$out")"
  [ -f "$out/${each}-dbgsym_${version}_$arch.deb" ] || fail "no ${each}-dbgsym_${version}_$arch.deb"
done
# VANTOR.COM, the one package for all architectures, where the compiler
# makes x86 code; a cross build leaves it out.
dos=$out/vantor-dos_${version}_all.deb
case $arch in
  amd64|i386) [ -f "$dos" ] || fail "no $(basename "$dos"); made: $(ls "$out")" ;;
  *) [ ! -e "$dos" ] || fail "a cross build made $(basename "$dos")" ;;
esac

# Each package's files (beside its copyright and changelog), its settings
# conffiles, and its dependencies: the C++ runtime shared, libmicrohttpd
# only for vantor-web.
while read -r package files; do
  file=$out/${package}_${version}_$arch.deb
  [ "$package" = vantor-dos ] && file=$dos
  [ -f "$file" ] || continue
  has=$(dpkg-deb -c "$file" | awk '{print $6}')
  for each in $files ./usr/share/doc/$package/copyright; do
    echo "$has" | grep -qx "$each" || fail "$package lacks $each"
  done
  depends=$(dpkg-deb -f "$file" Depends)
  echo "$package: Depends: $depends"
  case $package in
    vantor-web) echo "$depends" | grep -q "libmicrohttpd" || fail "vantor-web does not depend on libmicrohttpd" ;;
    *) echo "$depends" | grep -q "libmicrohttpd" && fail "$package depends on libmicrohttpd: $depends" ;;
  esac
  case $package in
    vantor-player) echo "$depends" | grep -q "libmpv" || fail "vantor-player does not depend on libmpv" ;;
    *) echo "$depends" | grep -q "libmpv" && fail "$package depends on libmpv: $depends" ;;
  esac
  case $package in
    vantor|vantor-web|vantor-player) echo "$depends" | grep -q "systemd" || fail "$package lacks what creates its user: $depends" ;;
  esac
  case $package in
    vantor-dos) ;;
    *) echo "$depends" | grep -q "libc6 (>= " || fail "$package lacks libc6 with its version: $depends"
       echo "$depends" | grep -q "libstdc++6" || fail "$package does not use the shared C++ runtime: $depends" ;;
  esac
  case $package in vantor-web|vantor-tools|vantor-dos)
    for field in Breaks Replaces; do
      dpkg-deb -f "$file" $field | grep -q "vantor (<< " || fail "$package: no $field on the single vantor package of old"
    done ;;
  esac
done <<FILES
vantor ./usr/bin/vantor ./usr/share/man/man1/vantor.1.gz .$units/vantor.service ./usr/lib/sysusers.d/vantor.conf ./etc/default/vantor ./etc/logrotate.d/vantor ./usr/share/doc/vantor/README.Debian ./usr/share/doc/vantor/README.md.gz ./usr/share/doc/vantor/NEWS.Debian.gz
vantor-web ./usr/bin/vantor-web ./usr/share/man/man1/vantor-web.1.gz .$units/vantor-web.service ./usr/lib/sysusers.d/vantor-web.conf ./etc/default/vantor-web ./usr/share/vantor/vantor.rules.yml
vantor-tools ./usr/bin/vantor-sim ./usr/bin/vantor-timeline ./usr/share/man/man1/vantor-sim.1.gz ./usr/share/man/man1/vantor-timeline.1.gz
vantor-player ./usr/bin/vantor-player ./usr/share/man/man1/vantor-player.1.gz .$units/vantor-player.service ./usr/lib/sysusers.d/vantor-player.conf ./etc/default/vantor-player ./usr/share/doc/vantor-player/disc-files.md.gz
vantor-dos ./usr/share/vantor/dos/VANTOR.COM
FILES
while read -r package conffiles; do
  [ -f "$out/${package}_${version}_$arch.deb" ] || continue
  rm -rf "$out/control"
  dpkg-deb -e "$out/${package}_${version}_$arch.deb" "$out/control"
  for conffile in $conffiles; do
    grep -qx "$conffile" "$out/control/conffiles" || fail "$conffile is not a conffile of $package"
  done
done <<CONFFILES
vantor /etc/default/vantor /etc/logrotate.d/vantor
vantor-web /etc/default/vantor-web
vantor-player /etc/default/vantor-player
CONFFILES

for each in "$out"/*.deb; do
  lintian -I -E --pedantic --tag-display-limit 0 "$each" 2>&1 | grep -v "running with root privileges" >"$out/lintian.log" || true
  cat "$out/lintian.log"
  grep -qE "^[EW]: " "$out/lintian.log" && fail "lintian: errors or warnings on $(basename "$each")"
  grep -q "hardening" "$out/lintian.log" && fail "lintian: a hardening tag on $(basename "$each")"
done

root=$out/unpacked
for each in "$out"/vantor*_"$arch".deb "$out"/vantor-dos_*_all.deb; do
  [ -f "$each" ] && dpkg-deb -x "$each" "$root"
done
for page in vantor vantor-web vantor-player; do
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || continue
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" | sed 's/\\-/-/g' | grep -qxF ".I $units/$page.service" ||
    fail "$page.1 does not name its unit as $units/$page.service"
done
got=$("$@" "$root/usr/bin/vantor" --version) || fail "vantor --version ended with $?"
[ "$got" = "vantor $version" ] || fail "vantor --version printed '$got'"
"$@" "$root/usr/bin/vantor-sim" PIONEER >"$out/sim.log" 2>&1 || { tail -20 "$out/sim.log"; fail "vantor-sim PIONEER ended with $?"; }
grep -q "^result: .* expectations held" "$out/sim.log" || { tail -20 "$out/sim.log"; fail "vantor-sim PIONEER: no result"; }
got=$("$@" "$root/usr/bin/vantor-timeline" --version) || fail "vantor-timeline --version ended with $?"
[ "$got" = "vantor-timeline $version" ] || fail "vantor-timeline --version printed '$got'"
got=$("$@" "$root/usr/bin/vantor-player" --version) || fail "vantor-player --version ended with $?"
[ "$got" = "vantor-player $version" ] || fail "vantor-player --version printed '$got'"
echo "ok: the packages of $version for $arch"
[ "$arch" = "$build_arch" ] || exit 0

# The package's own checks (debian/tests, which autopkgtest runs on the
# installed packages), on the unpacked programs; `services` needs the
# packages' units under a running systemd, which the life cycle stands in for.
for each in bridge tools web; do
  mkdir -p "$out/autopkgtest/$each"
  PATH=$root/usr/bin:$PATH AUTOPKGTEST_TMP=$out/autopkgtest/$each sh "$src/debian/tests/$each" \
    >"$out/autopkgtest/$each.log" 2>&1 || { cat "$out/autopkgtest/$each.log"; fail "debian/tests/$each"; }
  tail -1 "$out/autopkgtest/$each.log"
done

# The single package of the version before, to upgrade from: built from the
# commit before the one that added this version to debian/changelog.
old_deb=""
added=$(cd "$top" && git log -1 --format=%H -F -S"vantor ($version)" -- debian/changelog 2>/dev/null) || added=""
if [ -n "$added" ] && (cd "$top" && git rev-parse -q --verify "$added^" >/dev/null); then
  mkdir -p "$out/old/vantor"
  (cd "$top" && git archive "$added^") | tar -xf - -C "$out/old/vantor"
  build_debs "$out/old/vantor" "$out/old/build.log" nocheck || { tail -40 "$out/old/build.log"; fail "dpkg-buildpackage of $added^"; }
  old_version=$(cd "$out/old/vantor" && dpkg-parsechangelog -SVersion)
  old_deb=$out/old/vantor_${old_version}_$arch.deb
  [ -f "$old_deb" ] || fail "no $old_deb"
else
  echo "note: no commit before vantor ($version) in debian/changelog; the upgrade from the version before is not tried"
fi

status=0
sh "$here/unit_sandbox_test.sh" "$root$units/vantor.service" "$root/usr/bin/vantor" || [ $? = 77 ] || status=1
# The units under systemd in a booted root of their own, beside the life
# cycle (whose root its steps change): the two spend most of their time on
# the registry and dpkg, not on the processor.
sh "$here/nspawn_test.sh" "$out" "$out/nspawn" >"$out/nspawn.log" 2>&1 &
nspawn=$!
sh "$here/lifecycle_test.sh" "$out" "$out/life" $old_deb || [ $? = 77 ] || status=1
wait $nspawn || nspawn_status=$?
cat "$out/nspawn.log"
[ "${nspawn_status:-0}" = 0 ] || [ "$nspawn_status" = 77 ] || status=1
exit $status
