#!/bin/sh
# A native build on an ARM machine (a Raspberry Pi) as configured here: the
# ARM compiler as CC and CXX, with no toolchain file, so CMake takes it for
# the machine's own. The DOS targets must be left out (the compiler makes
# no x86 code), and the configuration must succeed.
# Usage: native_arm_test.sh SCRATCH_DIR
set -eu
out=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v aarch64-linux-gnu-g++ >/dev/null 2>&1; then
  [ -z "${CI:-}" ] || { echo "FAIL: aarch64-linux-gnu-g++ is missing (tests/cross/install-deps.sh installs it)"; exit 1; }
  echo "SKIP: aarch64-linux-gnu-g++ is missing (sh tests/cross/install-deps.sh, as root, installs it)"
  exit 77
fi
rm -rf "$out"
CC=aarch64-linux-gnu-gcc CXX=aarch64-linux-gnu-g++ cmake -S "$top" -B "$out" -DBUILD_TESTING=OFF \
  -DVANTOR_WERROR=ON >"$out.log" 2>&1 || { cat "$out.log"; echo "FAIL: the configuration"; exit 1; }
grep -q "DOS targets .* left out: this GCC .* makes no real-mode x86 code" "$out.log" ||
  { cat "$out.log"; echo "FAIL: the DOS targets were not left out"; exit 1; }
if cmake --build "$out" --target help | grep -qE "vantor_com|vantor_core_realmode"; then
  echo "FAIL: a DOS target is defined"
  exit 1
fi
echo "ok: configured for the ARM compiler as the machine's own, without the DOS targets"
