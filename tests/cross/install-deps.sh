#!/bin/sh
# The arm64 and armhf builds: Debian's cross compilers, GoogleTest, GoogleMock
# and Google Benchmark of those architectures (multiarch packages), libpng
# for the timeline's browser test, their C and C++ runtime, in which
# dpkg-shlibdeps finds the packages' dependencies, and qemu's user-mode
# emulators that run the tests.
# Idempotent; run as root.
set -eu

dpkg_arches=$(dpkg --print-foreign-architectures)
need_update=0
for arch in arm64 armhf; do
  if ! printf '%s\n' "$dpkg_arches" | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    need_update=1
  fi
done

need=""
for pkg in g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static \
           libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libpng-dev:arm64 libstdc++6:arm64 \
           libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf libpng-dev:armhf libstdc++6:armhf; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    need="$need $pkg"
  fi
done
[ -n "$need" ] || exit 0

export DEBIAN_FRONTEND=noninteractive
# Other installs on the same machine may hold the lock for a while.
apt_opts="-o DPkg::Lock::Timeout=600 -qq"
if [ "$need_update" = 1 ] || ! apt-cache show libgtest-dev:arm64 >/dev/null 2>&1; then
  apt-get $apt_opts update
fi
# shellcheck disable=SC2086
apt-get $apt_opts install -y --no-install-recommends $need
