#!/usr/bin/env bash
# Keeps a list saved by records in a real git repository, set up with the
# two lines of the README's "Keeping lists in git", and checks that git
# diff, git show and git log -p show each added and changed record as a
# line of its own.
#
# Usage: git_test.sh PATH/TO/records PATH/TO/records-dump PATH/TO/README.md
set -euo pipefail
command -v git >/dev/null || { echo "git_test: skipped: git is not installed"; exit 77; }
# shellcheck source=with_both_programs.sh
source "$(dirname "$0")/with_both_programs.sh"
# A git of its own: none of the machine's or the user's settings.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null HOME=$work
export GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.invalid GIT_COMMITTER_NAME=Test
export GIT_COMMITTER_EMAIL=test@example.invalid GIT_PAGER=cat

fail() { echo "git_test: $*" >&2; exit 1; }

mkdir lists
cd lists
git init -q -b main
# The README's lines, run as they are given.
mapfile -t setup < <(sed -n '/^## Keeping lists in git/,/^## /p' "$readme" | sed -n '/^```sh$/,/^```$/p' | grep -v '^```')
[ ${#setup[@]} -eq 2 ] || fail "expected 2 lines in the README's section, found ${#setup[@]}"
for line in "${setup[@]}"; do eval "$line"; done

entry() { printf 'e%s\n%s\n%s\n%s\n' "$@"; }
{ entry "Ada Lovelace" 36 1815-12-10 Mathematician; entry Bob 40 2001-02-03 Builder
  entry "Charles Babbage" 79 1791-12-26 Engineer; printf 'speople.dat\nq'; } | "${wrapper[@]}" "$records" >/dev/null
git add .gitattributes people.dat
git commit -q -m "three people"

# A record added by the program, on the list it opened; another fixed in
# place by records-dump.
{ entry "Alan Turing" 41 1912-06-23 "Computer scientist"; printf 's\nq'; } |
  "${wrapper[@]}" "$records" people.dat >/dev/null
records-dump -m 'name=^Bob$' --set age=41 people.dat -o people.dat

tab=$'\t'
expected="\
--- a/people.dat
+++ b/people.dat
@@ -1,4 +1,5 @@
 name${tab}age${tab}date${tab}occupation
 Ada Lovelace${tab}36${tab}1815-12-10${tab}Mathematician
-Bob${tab}40${tab}2001-02-03${tab}Builder
+Bob${tab}41${tab}2001-02-03${tab}Builder
 Charles Babbage${tab}79${tab}1791-12-26${tab}Engineer
+Alan Turing${tab}41${tab}1912-06-23${tab}Computer scientist"
# What follows the diff's "diff --git" and "index" lines.
hunk() { sed -n '/^--- a\/people.dat$/,$p'; }
got=$(git diff --no-color | hunk)
[ "$got" = "$expected" ] || fail "git diff shows"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"
git diff --no-color | grep -q '^Binary files' && fail "git diff still calls the list binary"

git commit -q -a -m "Alan added, Bob's age fixed"
got=$(git show --no-color HEAD | hunk)
[ "$got" = "$expected" ] || fail "git show shows"$'\n'"$got"
got=$(git log -p --no-color -1 | hunk)
[ "$got" = "$expected" ] || fail "git log -p shows"$'\n'"$got"

# A record removed shows as one removed line.
records-dump -v -m 'name=^Charles' people.dat -o people.dat
got=$(git diff --no-color | grep -E '^[-+]' | grep -v -E '^(---|\+\+\+) ')
[ "$got" = "-Charles Babbage${tab}79${tab}1791-12-26${tab}Engineer" ] || fail "a removal shows as"$'\n'"$got"
echo "git_test: records added, changed and removed show as lines in git diff, git show and git log -p"
