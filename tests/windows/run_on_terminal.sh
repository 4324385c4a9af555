#!/bin/sh
# run_on_terminal.sh LOADER PROGRAM: runs PROGRAM under Wine with a terminal as its standard input, so that
# Wine gives it a real console; its output goes through a file, which keeps the console's escape codes out
# of the log. Exits with the program's exit code.
set -eu
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
script -qec "\"$1\" \"$2\" > \"$out\" 2>&1" /dev/null < /dev/null > /dev/null || status=$?
cat "$out"
exit "$status"
