#!/bin/sh
# What the fuzz targets need (cmake --preset fuzz): clang and its runtime
# libraries, which hold libFuzzer (libclang_rt.fuzzer) and the sanitizers.
# Idempotent; run as root.
set -e
need=""
for pkg in clang libclang-rt-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
