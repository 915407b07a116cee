#!/usr/bin/env bash
# The shipped Prometheus alerting rules: valid for promtool, and firing on the series a monitoring
# file holds as their unit tests expect. alert_rules.sh RULES TESTS
# Exit status 77 (skipped) where promtool is missing (Debian package prometheus).
set -euo pipefail
if ! command -v promtool >/dev/null; then
  echo "skipped: promtool is not installed (Debian package prometheus)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The tests name the rules file beside them.
cp "$1" "$scratch/corvane-alerts.yml"
cp "$2" "$scratch/corvane-alerts.test.yml"
cd "$scratch"
promtool check rules corvane-alerts.yml
promtool test rules corvane-alerts.test.yml
