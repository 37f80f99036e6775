#!/usr/bin/env bash
# The line editor as a user meets it: bash in a tmux pane runs records; a
# name with wide characters, longer than the pane is wide, is typed, the
# pane is made wider (the line must then show once, on one row), the
# program is stopped with Ctrl-Z and brought back with fg (the question
# and the text must show again), and the answer goes on from there.
# Usage: line_edit_tmux.sh RECORDS RECORDS-DUMP; exit 77 (skipped) without
# tmux.
set -euo pipefail
records=$1
dump=$2
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
work=$(mktemp -d)
socket=records-edit-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home LC_ALL=C.UTF-8
unset XDG_STATE_HOME
mkdir -p "$HOME"
program="${RECORDS_TEST_WRAPPER:+$RECORDS_TEST_WRAPPER }$records"

pane() { tmux -L "$socket" capture-pane -p -t run 2>/dev/null || true; }
keys() { tmux -L "$socket" send-keys -t run "$@"; }

# Waits until the pane shows text count times at least, for a minute at
# most: the bound is spent only when the text never comes.
wait_for() {
  local count=${2:-1}
  for _ in $(seq 6000); do
    [ "$(pane | grep -cF -- "$1")" -ge "$count" ] && return 0
    sleep 0.01
  done
  echo "never shown ($count times): $1"
  pane
  exit 1
}

# Waits until the pane no longer shows text, for a minute at most.
wait_gone() {
  for _ in $(seq 6000); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.01
  done
  echo "still shown: $1"
  pane
  exit 1
}

# 13 columns of prompt, 6 of three wide characters and 26 of letters:
# two rows at 40 columns, one at 80.
name="日本語abcdefghijklmnopqrstuvwxyz"
tmux -L "$socket" new-session -d -s run -x 40 -y 30 -c "$work" "env PS1='ready$ ' TERM=tmux-256color bash --norc --noprofile -i"
wait_for 'ready$'
keys "$program" Enter
wait_for 'e to Enter data'
keys e
wait_for 'Enter name:'
keys "$name"
wait_for 'vwxyz'
if pane | grep -qF "Enter name:  $name"; then
  echo "at 40 columns the name shows on one row"
  pane
  exit 1
fi
tmux -L "$socket" resize-window -t run -x 80
wait_for "Enter name:  $name"
# A key typed after the resize shows once the program has drawn the line
# at the new width: the pane is looked at then, not while tmux's own
# reflow of the old rows may still be on it.
keys Q
wait_for "Enter name:  ${name}Q"
if [ "$(pane | grep -cF 'Enter name:')" -ne 1 ]; then
  echo "the question shows more than once after the resize"
  pane
  exit 1
fi
keys BSpace
wait_gone "${name}Q"
keys Home Right Right
keys C-z
wait_for 'Stopped'
keys fg Enter
wait_for "Enter name:  $name" 2
keys X Enter
wait_for 'Enter age:'
keys 36 Enter
wait_for 'Enter Date:'
keys 1815 Enter
wait_for 'Enter Occupation:'
keys Maths Enter
wait_for 'e to Enter data' 2
keys s
wait_for 'Enter filename:'
keys kept.dat Enter
wait_for 'e to Enter data' 3
keys q
wait_for 'ready$' 2
read -r -a wrapper <<<"${RECORDS_TEST_WRAPPER:-}"
got=$("${wrapper[@]}" "$dump" --tsv "$work/kept.dat" | tail -n +2)
expected="日本X語abcdefghijklmnopqrstuvwxyz	36	1815	Maths"
if [ "$got" != "$expected" ]; then
  echo "saved: $got"
  echo "not:   $expected"
  exit 1
fi
echo "the edited name was drawn again at the new width and after fg, and kept as edited"
