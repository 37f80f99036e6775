#!/usr/bin/env bash
# A session of the Windows build under wine in tmux, where the console is
# a real one: single keys without Enter and without echo, typed lines with
# echo, the screen cleared for the listing, a save under a name that is
# not ASCII, records-dump --check of the file by both builds, and the
# journal that holds each record typed until the save, told on Ctrl-C at
# a typed line, where no rescue file makes a second copy. Then, in the
# same console, console_keys types Ctrl-C and Ctrl-Z at the menu and
# Ctrl-Z Enter at the answers into records.exe through the console's
# input, and console_clear_check clears a screen by the console's calls.
# Each step waits for the program's own output.
# Usage: tmux_session.sh RECORDS-EXE DUMP-EXE POSIX-DUMP WINE CONSOLE-KEYS-EXE CONSOLE-CLEAR-CHECK-EXE
set -euo pipefail
records=$1 dump=$2 posix_dump=$3 wine=$4 console_keys=$5 console_clear_check=$6
export WINEDEBUG=-all
# UTF-8 for tmux, which otherwise takes keys and screen as ASCII, and for
# wine, which turns Windows names into the names here by it.
export LC_ALL=C.UTF-8
work=$(mktemp -d)
session=records-wine-$$
# A tmux server of its own, apart from any other on the machine.
socket=records-wine-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

MENU='e to Enter data, r to Read data, s to Save, q to quit.'
pane() { tmux -L "$socket" capture-pane -p -t "$session"; }
# Waits until the pane holds text count times (at least), for 60 s at most.
wait_for() {
  local text=$1 count=${2:-1}
  for _ in $(seq 600); do
    [ "$(pane | grep -c -F -- "$text")" -ge "$count" ] && return 0
    sleep 0.1
  done
  echo "FAILED: no '$text' (x$count) on the screen:"; pane; exit 1
}
fail() { echo "FAILED: $1"; pane; exit 1; }
# Enters a record of the four answers, each line once its prompt is shown.
enter_record() {
  local prompt seen=()
  for prompt in 'Enter name:' 'Enter age:' 'Enter Date:' 'Enter Occupation:'; do
    seen+=("$(pane | grep -c -F -- "$prompt" || true)")
  done
  tmux -L "$socket" send-keys -t "$session" e
  local i=0
  for prompt in 'Enter name:' 'Enter age:' 'Enter Date:' 'Enter Occupation:'; do
    wait_for "$prompt" $((seen[i] + 1))
    tmux -L "$socket" send-keys -t "$session" "$1" Enter
    shift
    i=$((i + 1))
  done
}

tmux -L "$socket" new-session -d -s "$session" -x 100 -y 40 \
  "cd '$work' && '$wine' '$records'; echo \"exit code \$?\"; sleep 600"
wait_for "$MENU"

# A key that is no command: the menu again, the key itself not echoed.
tmux -L "$socket" send-keys -t "$session" x
wait_for "$MENU" 2
pane | grep -q -x 'x' && fail "the key x was echoed"
# Ctrl-C and Ctrl-Z typed here never reach the program as keys (wine's
# console on a terminal makes Ctrl-C an event and drops Ctrl-Z from a
# line): console_keys, below, puts them into the console's input.

# A record, its lines typed with echo.
enter_record 'Ada Lovelace' 36 1815-12-10 Mathematician
wait_for "$MENU" 3
pane | grep -q 'Enter name:  Ada Lovelace' || fail "the name typed was not echoed"
# The record is in the journal before the menu waits: the console is the terminal.
[ -f "$work/records.journal" ] || fail "no journal of the record typed: $(ls "$work")"

# The listing on a cleared screen: nothing of the entry is left.
tmux -L "$socket" send-keys -t "$session" r
wait_for 'Occupation:  Mathematician'
pane | grep -q 'Enter name' && fail "the screen was not cleared for the listing"
[ "$(pane | grep -c -F "$MENU")" = 1 ] || fail "more than one menu after the clear"

# A save under a name with an accent, then quit.
tmux -L "$socket" send-keys -t "$session" s
wait_for 'Enter filename:'
tmux -L "$socket" send-keys -t "$session" -l $'caf\xc3\xa9.dat'
tmux -L "$socket" send-keys -t "$session" Enter
wait_for "$MENU" 2
tmux -L "$socket" send-keys -t "$session" q
wait_for 'exit code 0'

file=$work/$'caf\xc3\xa9.dat'
[ -f "$file" ] || fail "no café.dat saved: $(ls "$work")"
[ -e "$work/records.journal" ] && fail "the save of the whole list left the journal"
"$posix_dump" --check "$file" || fail "records-dump --check refused the file"
(cd "$work" && "$wine" "$dump" --check $'caf\xc3\xa9.dat') || fail "records-dump.exe --check refused the file"
[ "$("$posix_dump" --tsv "$file")" = $'name\tage\tdate\toccupation\nAda Lovelace\t36\t1815-12-10\tMathematician' ] ||
  fail "the file does not hold the record: $("$posix_dump" --tsv "$file")"

# Ctrl-C at a typed line is a console control event, as SIGINT is
# elsewhere: the program's handler tells that the journal holds the
# records not saved (no rescue file makes a second copy of them) and ends
# the program with the status of a program ended by Ctrl-C (0xC000013A,
# whose low byte the shell sees).
# Runs the command line in the directory in a tmux session named
# records-wine-PID-NAME in place of the one before (made before that one
# goes, so that the server stays); the pane ends with its exit code.
next_session() {
  local name=$1 directory=$2 command=$3 previous=$session
  session=records-wine-$$-$name
  tmux -L "$socket" new-session -d -s "$session" -x 100 -y 40 \
    "cd '$directory' && $command; echo \"exit code \$?\"; sleep 600"
  tmux -L "$socket" kill-session -t "$previous"
}

next_session ctrl-c "$work" "'$wine' '$records'"
wait_for "$MENU"
enter_record 'Grace Hopper' 85 1906-12-09 'Rear admiral'
wait_for "$MENU" 2
tmux -L "$socket" send-keys -t "$session" e
wait_for 'Enter name:' 2
tmux -L "$socket" send-keys -t "$session" 'Half entered' C-c
wait_for 'exit code 58'
pane | grep -q "^records: the records not saved are in the journal 'records.journal': the next start offers them back" ||
  fail "the journal was not told on a line of its own"
[ -e "$work/records.save" ] && fail "a rescue file beside the journal that holds the record"
# The journal gives it back through a pipe.
recovered=$(cd "$work" && printf rq | "$wine" "$records" --recover 2>/dev/null)
[[ $recovered == *'Name:  Grace Hopper'* ]] || fail "the journal did not give the record back: $recovered"

# records-dump.exe started in the console with no input named: a list
# file is never typed, so it says so at once and ends with status 2.
# Given -, it reads the console (a line typed there) until Ctrl-C ends it.
next_session dump-console "$work" "'$wine' '$dump'"
wait_for 'exit code 2'
pane | grep -q -F 'records-dump: no FILE given, and standard input is a console (give - to read it all the same)' ||
  fail "records-dump.exe did not refuse the console in its words"
next_session dump-minus "$work" "'$wine' '$dump' -"
tmux -L "$socket" send-keys -t "$session" 'typed' Enter
wait_for 'typed'
tmux -L "$socket" send-keys -t "$session" C-c
wait_for 'exit code'
pane | grep -q -F 'standard input is a console' && fail "records-dump.exe - did not read the console"

# Runs the test tool's command line in the directory in a session of its
# own; fails with what it said on standard error unless it ends with
# status 0.
run_tool() {
  local name=$1 directory=$2 command=$3
  next_session "$name" "$directory" "$command 2>'$work/$name.log'"
  wait_for 'exit code'
  pane | grep -q -x 'exit code 0' || fail "$name: $(cat "$work/$name.log")"
}

# Ctrl-C and Ctrl-Z at the menu as keys, Ctrl-Z Enter cancelling each
# answer and the save, and a record saved after, in a directory of its
# own (tests/windows/console_keys.cpp).
mkdir "$work/keys"
run_tool console_keys "$work/keys" "'$wine' '$console_keys' '$records'"
[ "$(ls "$work/keys")" = kept.dat ] || fail "a cancelled save wrote a file: $(ls "$work/keys")"
[ "$("$posix_dump" --tsv "$work/keys/kept.dat")" = $'name\tage\tdate\toccupation\nGrace Hopper\t85\t1906-12-09\tRear admiral' ] ||
  fail "a cancelled entry was kept, or the last one lost: $("$posix_dump" --tsv "$work/keys/kept.dat")"

# The screen cleared by the console's calls, which wine's console never
# needs (tests/windows/console_clear_check.cpp).
run_tool console_clear_check "$work" "'$wine' '$console_clear_check'"
echo "tmux session under wine: single keys, Ctrl-C and Ctrl-Z as keys, echoed lines, Ctrl-Z Enter cancelling, cleared screen (by sequence and by the console's calls), save, check, the journal told on Ctrl-C at a line and records-dump.exe refusing the console passed"
