#!/bin/sh
# The manual pages as built: groff with every warning on and mandoc's lint
# must have nothing to say about them.
# Usage: man_pages_test.sh PAGE...
. "$(dirname "$0")/common.sh"
need groff mandoc
status=0
for page in "$@"; do
  [ -f "$page" ] || fail "$page was not built"
  messages=$(groff -man -ww -z "$page" 2>&1; mandoc -T lint -W warning "$page" 2>&1)
  if [ -n "$messages" ]; then
    echo "FAIL: $(basename "$page"):"
    echo "$messages"
    status=1
  fi
done
exit $status
