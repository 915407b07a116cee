#!/usr/bin/env python3
"""Fails naming every option, verb, channel, exit status or variable that a program's own help
text lists and its man page does not show in bold (where the page documents its terms).

    man_options.py MAN_PAGE -- PROGRAM [ARGUMENT...]

The help text is whatever the program prints on standard output and standard error; its exit
status does not matter (some tools print their usage for a wrong call)."""
import os
import re
import subprocess
import sys

# An option as the help text writes it: after a blank, "(", "[" or "|", before a blank or a mark.
OPTION = re.compile(r"(?:^|(?<=[\s(\[|]))(/[A-Z]+|/\?|--[a-z][a-z0-9-]*|-[A-Za-z])(?=[\s,.;:)\]|]|$)")
# A line of a list: two blanks, then a verb or command, an exit status, or a variable.
LIST_ENTRY = re.compile(r"^  ([a-z][a-z0-9-]*|[0-9]+|[A-Z][A-Z0-9]*_[A-Z0-9_]+)(?=\s|$)")
CHANNEL = re.compile(r"--channel ([a-z]+)")


def help_terms(text):
    terms = set(OPTION.findall(text)) | set(CHANNEL.findall(text))
    for line in text.splitlines():
        match = LIST_ENTRY.match(line)
        if match:
            terms.add(match.group(1))
    return terms


def bold_words(roff):
    roff = roff.replace("\\&", "").replace("\\-", "-").replace("\\(aq", "'")
    words = set()
    for span in re.findall(r"\\fB(.*?)\\f[RP]", roff):
        for word in re.split(r"[\s,|\[\]()]+", span):
            if word:
                words.add(word)
    return words


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    page, command = sys.argv[1], sys.argv[3:]
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CORVANE_PASSWORD")}
    run = subprocess.run(command, capture_output=True, text=True, env=environment, timeout=120,
                         stdin=subprocess.DEVNULL)
    terms = help_terms(run.stdout + run.stderr)
    if not terms:
        print(f"{' '.join(command)} printed no options (exit status {run.returncode}):\n"
              f"{run.stdout}{run.stderr}", file=sys.stderr)
        return 1
    with open(page, encoding="utf-8") as roff:
        documented = bold_words(roff.read())
    missing = sorted(terms - documented)
    name = os.path.basename(page)
    if missing:
        print(f"{name} lacks what '{' '.join(command)}' lists: {', '.join(missing)}", file=sys.stderr)
        return 1
    print(f"{name} shows all {len(terms)} terms of the help text: {' '.join(sorted(terms))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
