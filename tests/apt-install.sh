#!/bin/sh
# Installs the Debian packages named on the command line, for the test
# folders' install-deps.sh scripts. Quiet: prints apt's output only when it
# fails. Other installs on the same machine may hold the lock for a while.
set -e
[ $# -gt 0 ] || exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-deps: run as root to install: $*" >&2
  exit 1
fi
log=$(mktemp)
export DEBIAN_FRONTEND=noninteractive
apt="apt-get -qq -o DPkg::Lock::Timeout=600"
if ! { $apt update && $apt install -y --no-install-recommends "$@"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
