#!/bin/sh
# Installs what the packaging tests need: groff and mandoc to check the
# manual pages, systemd-analyze and man to verify the unit, dpkg-dev
# (dpkg-shlibdeps) and lintian for the Debian package. Idempotent and quiet:
# does nothing when all are there.
set -e
need=""
command -v groff >/dev/null 2>&1 || need="$need groff-base"
command -v mandoc >/dev/null 2>&1 || need="$need mandoc"
command -v man >/dev/null 2>&1 || need="$need man-db"
command -v systemd-analyze >/dev/null 2>&1 || need="$need systemd"
command -v dpkg-shlibdeps >/dev/null 2>&1 || need="$need dpkg-dev"
command -v lintian >/dev/null 2>&1 || need="$need lintian"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
