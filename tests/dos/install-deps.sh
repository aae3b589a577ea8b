#!/bin/sh
# Installs what the DOS end-to-end tests need: DOSBox to run VANTOR.COM,
# Xvfb and xdotool to type a key into its window. Idempotent and quiet:
# does nothing when all three are there.
set -e
need=""
command -v dosbox >/dev/null 2>&1 || need="$need dosbox"
command -v Xvfb >/dev/null 2>&1 || need="$need xvfb"
command -v xdotool >/dev/null 2>&1 || need="$need xdotool"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
