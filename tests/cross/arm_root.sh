#!/bin/sh
# Makes ROOT: a Debian 12 root of this machine's architecture that builds for
# ARCH (arm64 or armhf) as Debian's cross build daemons do (sbuild --host):
# Debian's cross compiler, the source's build dependencies for ARCH (what
# `apt-get build-dep -a ARCH` installs from debian/control, libmpv among
# them), and what the ARM suite needs: the test libraries and ffmpeg of ARCH
# (run under the emulator, as the tests are), and on this machine's side
# qemu's user-mode emulators, the browser, Xvfb, promtool and the packaging
# tools.
# libmpv of another architecture can't live beside this machine's own, nor
# can ffmpeg of this machine beside libmpv of ARCH: some of their packages
# (JACK's, libcdio's) are not Multi-Arch: same. Hence a root for each ARM
# architecture; tests/cross/in_arm_root.sh runs commands in it.
# Usage (root): arm_root.sh ARCH ROOT [MIRROR...]; without a mirror, this
# machine's apt sources. Its log is ROOT.log.
set -eu
[ $# -ge 2 ] || { echo "usage: arm_root.sh arm64|armhf ROOT [MIRROR...]" >&2; exit 2; }
arch=$1 root=$2
shift 2
case $arch in
  arm64|armhf) ;;
  *) echo "arm_root.sh: no root for '$arch': arm64 or armhf" >&2; exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "arm_root.sh: run as root (mmdebstrap, chroot)" >&2; exit 1; }
command -v mmdebstrap >/dev/null 2>&1 ||
  { echo "arm_root.sh: mmdebstrap is missing (sh tests/cross/install-deps.sh, as root, installs it)" >&2; exit 1; }
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(dpkg --print-architecture)

# This machine's side: the suite's tools (as in the test folders'
# install-deps.sh) and the package checks'.
tools=build-essential,crossbuild-essential-$arch,qemu-user-static,git,xvfb,xdotool,chromium
tools=$tools,prometheus,python3,groff-base,mandoc,man-db,libxml2-utils,lintian,systemd,pkgconf,ca-certificates
# ARCH's side beyond what a package built without its tests needs: the test
# and benchmark libraries, and ffmpeg for the test discs.
target=libgtest-dev:$arch,libgmock-dev:$arch,libbenchmark-dev:$arch,ffmpeg:$arch

rm -rf "$root"
mkdir -p "$root"
log=$root.log
# The build user, as in .ci/run: the packages are built by a plain user.
if ! mmdebstrap --variant=apt --architectures="$build,$arch" --include="$tools,$target" \
    --customize-hook="mkdir -p \"\$1/tmp/vantor-source/debian\"" \
    --customize-hook="copy-in \"$top/debian/control\" /tmp/vantor-source/debian" \
    --chrooted-customize-hook="apt-get build-dep -y -a $arch -P cross,nocheck /tmp/vantor-source" \
    --chrooted-customize-hook="useradd --system --create-home --home-dir /var/lib/vantor-ci --shell /usr/sbin/nologin vantor-ci" \
    --customize-hook="rm -rf \"\$1/tmp/vantor-source\"" \
    bookworm "$root" "$@" >"$log" 2>&1; then
  tail -30 "$log" >&2
  echo "arm_root.sh: mmdebstrap failed; its log: $log" >&2
  exit 1
fi
echo "the $arch build root: $root ($(du -sh "$root" | cut -f1))"
