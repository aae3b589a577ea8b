#!/bin/sh
# Installs what the packaging tests need: groff and mandoc to check the
# manual pages, systemd-analyze and man to verify the unit, dpkg-dev
# (dpkg-shlibdeps) and lintian for the Debian package. Idempotent and quiet:
# does nothing when all are there, prints apt's output only when it fails.
set -e
need=""
command -v groff >/dev/null 2>&1 || need="$need groff-base"
command -v mandoc >/dev/null 2>&1 || need="$need mandoc"
command -v man >/dev/null 2>&1 || need="$need man-db"
command -v systemd-analyze >/dev/null 2>&1 || need="$need systemd"
command -v dpkg-shlibdeps >/dev/null 2>&1 || need="$need dpkg-dev"
command -v lintian >/dev/null 2>&1 || need="$need lintian"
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
