#!/usr/bin/env bash
# The bash completion of corvane-plant: what a Tab offers after a table of command lines, and that
# it offers every command and option the help text lists.
#   plant_completion_test.sh COMPLETION_FILE CORVANE_PLANT_EXECUTABLE
set -uo pipefail
COMPLETION=$1 PLANT=$2
# shellcheck source=/dev/null
source "$COMPLETION"
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH" || exit 1
mkdir data && touch plant.csv OLD.CSV notes.txt
failed=0

offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _corvane_plant
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  if [ "$got" != "$want" ]; then
    echo "$* <Tab>: expected [$want], got [$got]"
    failed=1
  fi
}

expect "rebuild rename retire" corvane-plant re
expect "--stale" corvane-plant --data data status --st
expect "--password-env --password-file" corvane-plant add P 10.0.0.1 --pass
expect "OLD.CSV data plant.csv" corvane-plant import ""
expect "data" corvane-plant --data ""
expect "" corvane-plant list --site ""
expect "--json" corvane-plant list --j
expect "setClock" corvane-plant --data data run s
expect "--parallel --plan --project" corvane-plant run backup --p
expect "COLD" corvane-plant run restart --restart C

# Every command and option of the help text, each offered where it belongs.
help=$("$PLANT" --help)
[ -n "$help" ] || { echo "$PLANT --help printed nothing"; failed=1; }
offered="$(offers corvane-plant "") $(offers corvane-plant list -) $(offers corvane-plant add -) \
$(offers corvane-plant status -) $(offers corvane-plant rename -) $(offers corvane-plant run backup -)"
for word in $(grep -oE '^  [a-z]+' <<<"$help") $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
  [ "$word" = "--help" ] || [ "$word" = "--version" ] || grep -qw -- "$word" <<<"$offered" ||
    { echo "the completion does not offer $word"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "the completion offers what is expected and every command and option of the help text"
exit "$failed"
