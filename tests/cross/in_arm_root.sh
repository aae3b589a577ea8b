#!/bin/sh
# Runs COMMAND (a shell command line) in ROOT, a root that
# tests/cross/arm_root.sh made, with this source tree at /build/vantor (read
# and written: the build folders are the tree's) and in it, as the tree's
# owner: root for CI's clone, an owner's own user for theirs, so what the
# build writes stays theirs. /build is the owner's too: dpkg-buildpackage
# writes the packages there, beside the tree (ROOT/build/ from outside).
# The root gets this machine's /dev (pseudo-terminals), /proc and /sys, and
# a /run and /tmp of its own, in a mount namespace of its own, so nothing
# stays mounted. CI is passed on (tests that miss a tool then fail instead
# of skipping), and VANTOR_TEST_DISCS, a folder of test discs that the
# builds share, at the same path in the root.
# Usage (root): in_arm_root.sh ROOT COMMAND
set -eu
[ $# -eq 2 ] || { echo "usage: in_arm_root.sh ROOT COMMAND" >&2; exit 2; }
root=$(cd "$1" && pwd)
[ -x "$root/usr/bin/dpkg" ] || { echo "in_arm_root.sh: $root is not a root made by tests/cross/arm_root.sh" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "in_arm_root.sh: run as root (mount, chroot)" >&2; exit 1; }
top=$(cd "$(dirname "$0")/../.." && pwd)
discs=${VANTOR_TEST_DISCS:-}
[ -z "$discs" ] || { mkdir -p "$discs" && discs=$(cd "$discs" && pwd); }
owner=$(stat -c %u "$top"):$(stat -c %g "$top")
export VANTOR_ROOT="$root" VANTOR_TOP="$top" VANTOR_COMMAND="$2" VANTOR_CI="${CI:-}" VANTOR_DISCS="$discs"
export VANTOR_OWNER="$owner"
# The inner shell expands the variables, in the new namespace.
# shellcheck disable=SC2016
exec unshare --mount --propagation private sh -eu -c '
  mount --rbind /dev "$VANTOR_ROOT/dev"
  mount -t proc proc "$VANTOR_ROOT/proc"
  mount --rbind /sys "$VANTOR_ROOT/sys"
  mount -t tmpfs -o mode=0755 tmpfs "$VANTOR_ROOT/run"
  mkdir -m 1777 "$VANTOR_ROOT/run/lock"
  mount -t tmpfs -o mode=1777 tmpfs "$VANTOR_ROOT/tmp"
  mkdir -p "$VANTOR_ROOT/build/vantor"
  chown "$VANTOR_OWNER" "$VANTOR_ROOT/build"
  mount --bind "$VANTOR_TOP" "$VANTOR_ROOT/build/vantor"
  if [ -n "$VANTOR_DISCS" ]; then
    mkdir -p "$VANTOR_ROOT$VANTOR_DISCS"
    mount --bind "$VANTOR_DISCS" "$VANTOR_ROOT$VANTOR_DISCS"
  fi
  as=""
  [ "${VANTOR_OWNER%%:*}" = 0 ] || as="setpriv --reuid=${VANTOR_OWNER%%:*} --regid=${VANTOR_OWNER#*:} --clear-groups"
  home=/root
  [ -z "$as" ] || home=/build
  exec chroot "$VANTOR_ROOT" $as /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    HOME=$home LANG=C.UTF-8 ${VANTOR_CI:+CI=$VANTOR_CI} ${VANTOR_DISCS:+VANTOR_TEST_DISCS=$VANTOR_DISCS} \
    sh -c "cd /build/vantor && $VANTOR_COMMAND"
'
