#!/usr/bin/env bash
# systemd-analyze verify on the fleet units as the package ships them, for the system and for a
# user's manager. The units name /usr/bin/corvane, which the check needs to exist, so copies that
# start the built executable are verified; the man page they name is looked up among the built ones.
#   verify_units.sh UNIT_DIR CORVANE_EXECUTABLE MAN_DIR ARCHIVE_TOOL_EXECUTABLE
# Exit status 77 (skipped) where systemd-analyze is missing.
set -euo pipefail
UNITS=$(realpath "$1") CORVANE=$(realpath "$2") MANDIR=$(realpath "$3") ARCHIVE=$(realpath "$4")
if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -m 700 "$SCRATCH/runtime"
failed=0
for manager in system user; do
  mkdir "$SCRATCH/$manager"
  for unit in "$UNITS/$manager"/corvane-fleet@.service "$UNITS/$manager"/corvane-fleet@.timer; do
    sed "s|^ExecStart=[^ ]*/corvane |ExecStart=$CORVANE |" "$unit" > "$SCRATCH/$manager/${unit##*/}"
  done
  grep -qF "ExecStart=$CORVANE /FLEET " "$SCRATCH/$manager/corvane-fleet@.service" ||
    { echo "$manager corvane-fleet@.service does not start corvane /FLEET"; failed=1; }
  for setting in PrivateTmp=yes NoNewPrivileges=yes KillSignal=SIGINT; do
    grep -qx "$setting" "$SCRATCH/$manager/corvane-fleet@.service" ||
      { echo "$manager corvane-fleet@.service lacks $setting"; failed=1; }
  done
  scope=()
  [ "$manager" = user ] && scope=(--user)
  # Without the built man pages (no scdoc) the Documentation= reference cannot be looked up.
  [ -e "$MANDIR/man1/corvane.1" ] || scope+=(--man=no)
  units=(./corvane-fleet@.service ./corvane-fleet@.timer)
  if [ "$manager" = system ]; then
    # The upkeep starts the archive tool.
    sed "s|^ExecStart=[^ ]*/corvane-archive |ExecStart=$ARCHIVE |" "$UNITS/system/corvane-maintain.service" \
      > "$SCRATCH/system/corvane-maintain.service"
    cp "$UNITS/system/corvane-maintain.timer" "$SCRATCH/system/"
    grep -qF "ExecStart=$ARCHIVE maintain " "$SCRATCH/system/corvane-maintain.service" ||
      { echo "corvane-maintain.service does not start corvane-archive maintain"; failed=1; }
    units+=(./corvane-maintain.service ./corvane-maintain.timer)
  fi
  # Warnings such as an unknown key leave the exit status at 0: any output fails too.
  if ! output=$(cd "$SCRATCH/$manager" && XDG_RUNTIME_DIR=$SCRATCH/runtime MANPATH=$MANDIR \
                systemd-analyze "${scope[@]}" verify "${units[@]}" 2>&1) ||
     [ -n "$output" ]; then
    echo "systemd-analyze ${scope[*]} verify ($manager units):"
    echo "$output"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "the system and user units verify"
exit "$failed"
