#!/usr/bin/env bash
# A user's closed terminal, as tmux closes one: a shell in the pane runs
# records on a list, one record is typed, and the session is killed. The
# kernel hangs up the shell first and the program's read sees the
# terminal gone before any SIGHUP: in each of five runs the journal must
# give the record back, and no rescue file make a second copy of it.
# Usage: journal_tmux.sh RECORDS; exit 77 (skipped) without tmux.
set -euo pipefail
records=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
work=$(mktemp -d)
socket=records-journal-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_STATE_HOME=$work/state LC_ALL=C.UTF-8
mkdir -p "$HOME"
program="${RECORDS_TEST_WRAPPER:+$RECORDS_TEST_WRAPPER }$records"

pane() { tmux -L "$socket" capture-pane -p -t run 2>/dev/null || true; }

# Waits for text to show in the pane, for a minute at most: the bound is
# spent only when the text never comes.
wait_for() {
  for _ in $(seq 6000); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.01
  done
  echo "never shown: $1"
  pane
  return 1
}

# True while process pid runs: there, and not a zombie that its new
# parent has yet to reap.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

recovered=0
for try in 1 2 3 4 5; do
  list=$work/L$try.dat
  tmux -L "$socket" new-session -d -s run -x 100 -y 40 -c "$work" "env PS1='ready$ ' bash --norc --noprofile -i"
  wait_for 'ready$'
  tmux -L "$socket" send-keys -t run "sh -c 'echo \$\$ > $work/pid; exec $program $list'" Enter
  wait_for 'e to Enter data'
  tmux -L "$socket" send-keys -t run e
  # Each answer once its question is shown, as a user types it: typed
  # sooner, the terminal would echo it before a slow program's question.
  for question_answer in 'Enter name:|Ada' 'Enter age:|36' 'Enter Date:|1815' 'Enter Occupation:|Maths'; do
    wait_for "${question_answer%|*}"
    tmux -L "$socket" send-keys -t run "${question_answer#*|}" Enter
  done
  wait_for 'Enter Occupation:  Maths'
  # The journal holds the record once the menu is back.
  for _ in $(seq 6000); do [ "$(pane | grep -cF 'e to Enter data')" -ge 2 ] && break; sleep 0.01; done
  pid=$(cat "$work/pid")
  tmux -L "$socket" kill-session -t run
  for _ in $(seq 6000); do running "$pid" || break; sleep 0.01; done
  if running "$pid"; then
    echo "try $try: records still running a minute after the session was killed"
    exit 1
  fi
  if [ -e "$list.save" ]; then
    echo "try $try: a rescue file $list.save beside the journal that holds the record"
    ls -la "$work"
    continue
  fi
  if ! printf rq | $program --recover "$list" 2>/dev/null | grep -qF 'Name:  Ada'; then
    echo "try $try: the journal did not give the record back"
    ls -la "$work"
    continue
  fi
  recovered=$((recovered + 1))
done
echo "recovered in $recovered runs of 5"
[ "$recovered" -eq 5 ]
