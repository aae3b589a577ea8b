#!/bin/sh
# Installs what vantor-web and its tests need: libmicrohttpd to build it,
# Prometheus (with promtool) for the alert rules, the format check and the
# scrape of a live session, Chromium for the status page. Idempotent and
# quiet: does nothing when all are there.
set -e
need=""
dpkg -s libmicrohttpd-dev >/dev/null 2>&1 || need="$need libmicrohttpd-dev"
command -v pkg-config >/dev/null 2>&1 || need="$need pkg-config"
command -v prometheus >/dev/null 2>&1 || need="$need prometheus"
command -v promtool >/dev/null 2>&1 || need="$need prometheus"
command -v chromium >/dev/null 2>&1 || command -v chromium-browser >/dev/null 2>&1 || need="$need chromium"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
