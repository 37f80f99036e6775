#!/usr/bin/env bash
# Runs a test command with a home of its own, made afresh and removed
# after, and no state directory of the tester's: what a tester keeps in
# ~/.local/state/records (or another test left there) is never seen.
# Usage: own_home.sh COMMAND [ARGUMENT...]; exits with the command's status.
set -uo pipefail
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset XDG_STATE_HOME
"$@"
