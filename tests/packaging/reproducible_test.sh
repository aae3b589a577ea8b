#!/bin/sh
# Two builds of the same tree (its tracked files) in folders of different
# names and depths, with -DCMAKE_BUILD_TYPE=Release and Debian's build flags
# (every hardening feature), warnings as errors, programs only: each
# program (and VANTOR.COM) must be byte for byte the same in both.
# SOURCE_DATE_EPOCH comes from debian/changelog, as in the package build.
# Usage: reproducible_test.sh SCRATCH_DIR
. "$(dirname "$0")/common.sh"
need cmake dpkg-buildflags dpkg-parsechangelog git
out=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch "$out"
SOURCE_DATE_EPOCH=$(cd "$top" && dpkg-parsechangelog -STimestamp)
export SOURCE_DATE_EPOCH DEB_BUILD_MAINT_OPTIONS=hardening=+all
for tree in "$out/a/vantor" "$out/second/copy/of-vantor"; do
  mkdir -p "$tree"
  (cd "$top" && git ls-files -z | xargs -0 tar -cf -) | tar -xf - -C "$tree"
  (
    cd "$tree" || exit 1
    # Each tree's own flags: -ffile-prefix-map names the folder it maps.
    CFLAGS=$(dpkg-buildflags --get CFLAGS) CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) \
      LDFLAGS=$(dpkg-buildflags --get LDFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) &&
      export CFLAGS CXXFLAGS LDFLAGS &&
      CXXFLAGS="$CXXFLAGS $CPPFLAGS" CFLAGS="$CFLAGS $CPPFLAGS" \
        cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTOR_WERROR=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >build.log 2>&1 &&
      cmake --build build -j "$(nproc)" >>build.log 2>&1
  ) || { tail -40 "$tree/build.log"; fail "the build in $tree"; }
done
a=$out/a/vantor/build
b=$out/second/copy/of-vantor/build
status=0
for program in programs/vantor/vantor sim/vantor-sim record/vantor-timeline web/vantor-web VANTOR.COM; do
  [ -f "$a/$program" ] || { [ "$program" = VANTOR.COM ] && continue; fail "$program was not built"; }
  if cmp -s "$a/$program" "$b/$program"; then
    echo "ok: $program ($(wc -c <"$a/$program") bytes) is the same in both builds"
  else
    echo "FAIL: $program differs between $a and $b"
    status=1
  fi
done
exit $status
