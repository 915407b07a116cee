#!/usr/bin/env bash
# The bash completions of corvane-archive, corvane-probe and plcsim: what a Tab offers after a table
# of command lines, and that each offers every command, verb and option its help text lists.
#   tool_completion_test.sh COMPLETION_FOLDER ARCHIVE_EXECUTABLE PROBE_EXECUTABLE PLCSIM_EXECUTABLE
set -uo pipefail
FOLDER=$1 ARCHIVE=$2 PROBE=$3 PLCSIM=$4
for tool in corvane-archive corvane-probe plcsim; do
  # shellcheck source=/dev/null
  source "$FOLDER/$tool"
done
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH" || exit 1
mkdir line && touch LINE.ZIP old.piz PROG.70K notes.txt plant.json
failed=0

# Prints the offers of function $1 for the last word of the command line that follows, sorted.
offers() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1 function=$2
  shift 2
  local got
  got=$(offers "$function" "$@")
  if [ "$got" != "$want" ]; then
    echo "$* <Tab>: expected [$want], got [$got]"
    failed=1
  fi
}

expect "check convert" _corvane_archive corvane-archive c
expect "--help" _corvane_archive corvane-archive --h
expect "LINE.ZIP line old.piz" _corvane_archive corvane-archive list ""
expect "LINE.ZIP PROG.70K line old.piz" _corvane_archive corvane-archive check ""
expect "line" _corvane_archive corvane-archive extract LINE.ZIP ""
expect "LINE.ZIP PROG.70K line old.piz" _corvane_archive corvane-archive diff LINE.ZIP ""
expect "--data --diff" _corvane_archive corvane-archive history line --d
expect "LINE.ZIP line" _corvane_archive corvane-archive history "Press 1" --export 3f2a ""
expect "" _corvane_archive corvane-archive history --diff ""
expect "--d2xx --data" _corvane_probe corvane-probe --d
expect "serial" _corvane_probe corvane-probe --channel s
expect "cold hot run" _corvane_probe corvane-probe 192.0.2.10 restart ""
expect "program progress" _corvane_probe corvane-probe 192.0.2.10 eeprom pro
expect "LINE.ZIP" _corvane_probe corvane-probe 192.0.2.10 compare LI
expect "download-databox download-program download-registers" _corvane_probe corvane-probe 192.0.2.10 dow
expect "" _corvane_probe corvane-probe 192.0.2.10 info ""
expect "line plant.json" _plcsim plcsim ""
expect "--print-ports" _plcsim plcsim plant.json --p

# Every term of a help text: its options, and the words of its list lines (commands, verbs).
terms() {
  grep -oE '(^|[[:space:][|])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z][a-z0-9-]*'
  true
}
check_all() {
  local function=$1 tool=$2 help=$3
  shift 3
  local offered listed word
  offered=$( { offers "$function" "$tool" ""; echo; offers "$function" "$tool" "--"; } | tr ' ' '\n')
  listed=$( { terms <<<"$help"; printf '%s\n' "$@"; } | sort -u)
  for word in $listed; do
    grep -qxF -- "$word" <<<"$offered" || { echo "the completion of $tool does not offer $word"; failed=1; }
  done
}
archive_help=$("$ARCHIVE" --help)
check_all _corvane_archive corvane-archive "$(grep -E '^       corvane-archive' <<<"$archive_help")" \
  $(grep -oE '^  [a-z]+' <<<"$archive_help" | sort -u)
probe_help=$("$PROBE" --help)
check_all _corvane_probe corvane-probe "$probe_help" $(sed -n '/^verbs:/,$p' <<<"$probe_help" | grep -oE '^  [a-z-]+')
check_all _plcsim plcsim "$("$PLCSIM" --help)"
[ "$failed" -eq 0 ] && echo "the completions offer what is expected and every term of the help texts"
exit "$failed"
