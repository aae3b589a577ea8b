#!/bin/sh
# Installs what the packaging tests need: groff and mandoc to check the
# manual pages, systemd-analyze and man to verify the units, python3 for the
# pseudo-terminals of the sandbox test; for the Debian package (built and
# tried outside the suite): debhelper and dpkg-dev, what the package's build
# depends on, lintian, mmdebstrap for the throw-away root, and
# systemd-container to boot one with systemd (systemd-nspawn). Idempotent
# and quiet: does nothing when all are there.
set -e
need=""
command -v groff >/dev/null 2>&1 || need="$need groff-base"
command -v mandoc >/dev/null 2>&1 || need="$need mandoc"
command -v man >/dev/null 2>&1 || need="$need man-db"
command -v systemd-analyze >/dev/null 2>&1 || need="$need systemd"
command -v python3 >/dev/null 2>&1 || need="$need python3"
command -v git >/dev/null 2>&1 || need="$need git"
command -v lintian >/dev/null 2>&1 || need="$need lintian"
command -v mmdebstrap >/dev/null 2>&1 || need="$need mmdebstrap"
command -v systemd-nspawn >/dev/null 2>&1 || need="$need systemd-container"
command -v nsenter >/dev/null 2>&1 || need="$need util-linux"
for pkg in dpkg-dev debhelper libmicrohttpd-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/../apt-install.sh" $need
