#!/bin/sh
# Installs what vantor-player and its tests need: libmpv, libpng and FFmpeg's
# libraries to build it, and ffmpeg to make the test discs. Idempotent and
# quiet: does nothing when all are there.
set -e
need=""
for package in libmpv-dev libpng-dev libavformat-dev libavcodec-dev libavutil-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || need="$need $package"
done
command -v pkg-config >/dev/null 2>&1 || need="$need pkg-config"
command -v ffmpeg >/dev/null 2>&1 || need="$need ffmpeg"
command -v Xvfb >/dev/null 2>&1 || need="$need xvfb"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
