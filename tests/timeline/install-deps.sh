#!/bin/sh
# Installs what the timeline tests need: Chromium to render the picture,
# xmllint to check it is well-formed XML, libpng to read the screenshot.
# Idempotent and quiet: does nothing when all are there.
set -e
need=""
command -v chromium >/dev/null 2>&1 || command -v chromium-browser >/dev/null 2>&1 || need="$need chromium"
command -v xmllint >/dev/null 2>&1 || need="$need libxml2-utils"
dpkg -s libpng-dev >/dev/null 2>&1 || need="$need libpng-dev"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
