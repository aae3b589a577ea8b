#!/bin/sh
# Installs what the timeline tests need: Chromium to render the picture,
# xmllint to check it is well-formed XML, libpng to read the screenshot.
# Idempotent and quiet: does nothing when all are there, prints apt's
# output only when it fails.
set -e
need=""
command -v chromium >/dev/null 2>&1 || command -v chromium-browser >/dev/null 2>&1 || need="$need chromium"
command -v xmllint >/dev/null 2>&1 || need="$need libxml2-utils"
dpkg -s libpng-dev >/dev/null 2>&1 || need="$need libpng-dev"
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
