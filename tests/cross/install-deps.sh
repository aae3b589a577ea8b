#!/bin/sh
# The arm64 and armhf builds: Debian's cross compilers (crossbuild-essential,
# as dpkg-buildpackage -a wants them), GoogleTest, GoogleMock and Google
# Benchmark of those architectures (multiarch packages), libpng for the
# timeline's browser test, libmicrohttpd for the web program (found through
# the architecture's pkg-config), their C and
# C++ runtime, in which dpkg-shlibdeps finds the packages' dependencies, and
# qemu's user-mode emulators that run the tests.
# Idempotent; run as root.
set -eu

dpkg_arches=$(dpkg --print-foreign-architectures)
for arch in arm64 armhf; do
  if ! printf '%s\n' "$dpkg_arches" | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
  fi
done

need=""
for pkg in crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user-static dpkg-dev debhelper \
           libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libpng-dev:arm64 libstdc++6:arm64 \
           libmicrohttpd-dev:arm64 pkg-config:arm64 \
           libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf libpng-dev:armhf libstdc++6:armhf \
           libmicrohttpd-dev:armhf pkg-config:armhf; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    need="$need $pkg"
  fi
done
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
