#!/bin/sh
# Installs what the DOS end-to-end tests need: DOSBox to run VANTOR.COM,
# Xvfb and xdotool to type a key into its window. Idempotent and quiet:
# does nothing when all three are there, prints apt's output only when it
# fails.
set -e
need=""
command -v dosbox >/dev/null 2>&1 || need="$need dosbox"
command -v Xvfb >/dev/null 2>&1 || need="$need xvfb"
command -v xdotool >/dev/null 2>&1 || need="$need xdotool"
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-deps: run as root to install:$need" >&2
  exit 1
fi
log=$(mktemp)
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends $need; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
