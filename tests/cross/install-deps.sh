#!/bin/sh
# The arm64 and armhf builds run in build roots of their own
# (tests/cross/arm_root.sh), which bring the cross compilers, the ARM
# libraries and qemu: this machine needs mmdebstrap to make them.
# Idempotent; run as root.
set -eu
need=""
command -v mmdebstrap >/dev/null 2>&1 || need="$need mmdebstrap"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
