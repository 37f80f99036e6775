# Sourced by the shell tests that drive both programs, with the arguments
# PATH/TO/records PATH/TO/records-dump PATH/TO/README.md: sets records,
# dump and readme to those files' full paths, wrapper to the words of
# RECORDS_TEST_WRAPPER (a cross build's emulator) to start the programs
# with, makes a work directory (removed at exit) and goes there, and puts
# records-dump on the PATH, started through the wrapper, as the README's
# commands and git call it.
records=$(realpath "$1")
dump=$(realpath "$2")
readme=$(realpath "$3")
read -r -a wrapper <<<"${RECORDS_TEST_WRAPPER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir bin
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${RECORDS_TEST_WRAPPER:-}" "$dump" >bin/records-dump
chmod +x bin/records-dump
PATH="$work/bin:$PATH"
