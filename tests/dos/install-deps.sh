#!/bin/sh
# Installs what the DOS end-to-end tests need: DOSBox to run VANTOR.COM,
# Xvfb and xdotool to give its window a key press. Quiet and idempotent:
# does nothing when everything is already there.
set -e
need=""
command -v dosbox >/dev/null 2>&1 || need="$need dosbox"
command -v Xvfb >/dev/null 2>&1 || need="$need xvfb"
command -v xdotool >/dev/null 2>&1 || need="$need xdotool"
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-deps: needs root to install:$need" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $need >/dev/null
