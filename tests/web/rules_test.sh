#!/bin/sh
# The alert rules: promtool checks them and runs their unit tests
# (packaging/prometheus/vantor.rules.test.yml).
# Usage: rules_test.sh RULES_FOLDER
. "$(dirname "$0")/../packaging/common.sh"
need promtool
cd "$1" || fail "no folder $1"
messages=$(promtool check rules vantor.rules.yml 2>&1) || fail "promtool check rules: $messages"
messages=$(promtool test rules vantor.rules.test.yml 2>&1) || fail "promtool test rules: $messages"
echo "ok"
