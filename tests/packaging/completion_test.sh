#!/usr/bin/env bash
# The bash completion of corvane: what a Tab offers after a table of command lines, and that it
# offers every option the help text lists.
#   completion_test.sh COMPLETION_FILE CORVANE_EXECUTABLE
set -uo pipefail
COMPLETION=$1 CORVANE=$2
# shellcheck source=/dev/null
source "$COMPLETION"
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH" || exit 1
mkdir line && touch LINE.ZIP old.piz PROG.70K notes.txt plant.json results.jsonl
failed=0

# Prints the offers for the last word of the given command line, sorted, on one line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _corvane
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  if [ "$got" != "$want" ]; then
    echo "corvane $* <Tab>: expected [$want], got [$got]"
    failed=1
  fi
}

expect "/TRANSFER" corvane /tr
expect "/COMPARE /COMPAREDATA" corvane /IP 192.0.2.10 /COMP
expect "AUTO FAST SLOW" corvane /TRANSFER ""
expect "FAST" corvane /transfer f
expect "COLD HOT RUN" corvane /RESTART ""
expect "SERIAL" corvane /CHANNEL s
expect "COM1 COM2 COM3 COM4 COM5 COM6" corvane /CHANNEL SERIAL /COM ""
expect "" corvane /CHANNEL ROUTE /ROUTEUSER ""
expect "LINE.ZIP PROG.70K line old.piz" corvane /LOAD ""
expect "LINE.ZIP PROG.70K line old.piz" corvane /CONSOLE /compare ""
expect "line plant.json" corvane /FLEET ""
expect "line results.jsonl" corvane /FLEET plant.json /RESUME ""
expect "" corvane /IP ""
expect "" corvane /PORT ""
expect "--version" corvane --v

# Every option of the help text but "/?", which a shell would take for a file pattern.
listed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$CORVANE" '/?' |
         grep -oE '(^|[[:space:](])(/[A-Z]+|--[a-z][a-z-]*|-[A-Za-z])([[:space:],.;)]|$)' |
         grep -oE '(/[A-Z]+|--[a-z][a-z-]*|-[A-Za-z])' | sort -u)
offered=$(offers corvane "" | tr ' ' '\n')
for option in $listed; do
  grep -qxF -- "$option" <<<"$offered" || { echo "the completion does not offer $option"; failed=1; }
done
[ -n "$listed" ] || { echo "corvane /? listed no options"; failed=1; }
[ "$failed" -eq 0 ] && echo "the completion offers what is expected and all $(wc -w <<<"$listed") options of the help text"
exit "$failed"
