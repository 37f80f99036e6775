#!/usr/bin/env bash
# The shell completion of both programs, as the build made it from their
# --help: a table of command lines against the candidates each shell
# offers, in a directory of list files, a CSV, a TSV and a directory.
# Option candidates are read from the programs' --help (every line that
# starts with spaces and a dash), with zsh's description of each.
#
# Usage: completion_test.sh bash|zsh COMPLETION_DIR PATH/TO/records PATH/TO/records-dump
# Exits with 77 (skipped) where the shell, or bash-completion, is missing.
set -euo pipefail
shell=$1
completion=$(realpath "$2")
records=$(realpath "$3")
dump=$(realpath "$4")
here=$(dirname "$(realpath "$0")")
read -r -a wrapper <<<"${RECORDS_TEST_WRAPPER:-}"
bash_completion=/usr/share/bash-completion/bash_completion
case $shell in
  bash) [ -f "$bash_completion" ] || { echo "completion_test: skipped: bash-completion is not installed"; exit 77; } ;;
  zsh) command -v zsh >/dev/null || { echo "completion_test: skipped: zsh is not installed"; exit 77; } ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/files/sub"
cd "$work/files"
touch a.dat b.dat notes.csv table.tsv

# The options of program's --help that start with prefix, one a line: for
# bash as its compgen word (a long one that takes an argument with its
# "="), for zsh as "NAME -- DESCRIPTION".
help_options() {
  local program=$1 prefix=$2 line part name
  local -a words names
  "${wrapper[@]}" "$program" --help | grep -E '^ +-' | while IFS= read -r line; do
    # "-s, --long=ARG  DESCRIPTION": the names are the words that start
    # with a dash, the description is the rest.
    read -r -a words <<<"$line"
    names=()
    while [[ ${#words[@]} -gt 0 && ${words[0]} == -* ]]; do
      names+=("${words[0]%,}")
      words=("${words[@]:1}")
    done
    for part in "${names[@]}"; do
      name=${part%%[=[]*}
      [[ $name == -- || $name != "$prefix"* ]] && continue
      if [ "$shell" = zsh ]; then
        printf '%s -- %s\n' "$name" "${words[*]}"
      elif [[ $name == --* && $part == *=* ]]; then
        printf '%s=\n' "$name"
      else
        printf '%s\n' "$name"
      fi
    done
  done
}

# What bash offers for line: the completion function called with
# COMP_WORDS split as readline splits them (at spaces, and "=" a word of
# its own), one candidate a line, and "(nospace)" where no space is to
# follow.
bash_offers() (
  # shellcheck disable=SC1090
  source "$bash_completion"
  source "$completion/bash/records"
  source "$completion/bash/records-dump"
  local line=$1 nospace=false
  # Called here outside a real completion: only what it asks for is noted.
  compopt() { [[ " $* " == *" -o nospace "* ]] && nospace=true; return 0; }
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *[\ =] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.* -F ([^ ]+) .*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
  $nospace && echo "(nospace)"
  true
)

# What zsh offers for line, typed with a Tab into an interactive zsh on a
# pseudo-terminal, one candidate a line ("CANDIDATE -- DESCRIPTION").
zsh_offers() {
  timeout 60 zsh -f -c '
    zmodload zsh/zpty
    zpty shell zsh -f -i
    zpty -w shell "source ${(q)1} ${(q)2}/zsh"
    zpty -w shell "$3"$'"'\t'"'
    zpty -r shell out "*<<done>>*"
    print -r -- "$out"' zsh "$here/completion_capture.zsh" "$completion" "$1" |
    tr -d '\r' | sed -n '/<<start>>/,/<<done>>/p' | sed -e '1s/.*<<start>>//' -e '/<<done>>/d' -e '/^$/d'
}

# line | what bash offers | what zsh offers (the same where left empty);
# "@PROGRAM PREFIX" stands for the options of PROGRAM's --help that start
# with PREFIX.
cases=(
  "records |a.dat b.dat sub|"
  "records -|@records -|"
  "records --|@records --|"
  "records -- |a.dat b.dat sub|"
  "records-dump |a.dat b.dat sub|"
  "records-dump n|notes.csv|"
  "records-dump -S name a|a.dat|"
  "records-dump -|@records-dump -|"
  "records-dump --|@records-dump --|"
  "records-dump --so|--sort= (nospace)|@records-dump --so"
  "records-dump --from-|@records-dump --from-|"
  "records-dump -S |age date name occupation|"
  "records-dump --sort=o|occupation|--sort=occupation"
  "records-dump --sort o|occupation|"
  "records-dump -p name,d|name,date|"
  "records-dump --fields=age,|age,age age,date age,name age,occupation|--fields=age,date --fields=age,name --fields=age,occupation"
  "records-dump -m |age= date= name= occupation= (nospace)|age= date= name= occupation="
  "records-dump --match=na|name= (nospace)|--match=name="
  "records-dump --set da|date= (nospace)|date="
  "records-dump -m name=|||"
  "records-dump --set=age=4|||"
  "records-dump -q |||"
  "records-dump -n |||"
  "records-dump --from-csv |a.dat b.dat notes.csv sub table.tsv|"
  "records-dump --from-tsv t|table.tsv|"
  "records-dump --from-csv=n|notes.csv|--from-csv=notes.csv"
  "records-dump --encoding |utf-8 windows-1252|"
  "records-dump --encoding=w|windows-1252|--encoding=windows-1252"
  "records-dump -o |a.dat b.dat sub|"
  "records-dump --output=b|b.dat|--output=b.dat"
)
passed=0 failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r line for_bash for_zsh rest <<<"$c"
  expected=$for_bash
  if [ "$shell" = zsh ]; then
    # An empty zsh column means the same as bash, a third "|" nothing.
    [[ -n $for_zsh || $c == *"||" ]] && expected=$for_zsh
    expected=${expected// (nospace)/}
  fi
  if [[ $expected == @* ]]; then
    read -r program prefix <<<"${expected#@}"
    [ "$program" = records ] && program=$records || program=$dump
    expected=$(help_options "$program" "$prefix")
    [[ $shell == bash && $(wc -l <<<"$expected") -eq 1 && $expected == *= ]] && expected+=$'\n(nospace)'
    expected=$(sort <<<"$expected")
  else
    expected=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort)
  fi
  got=$("${shell}_offers" "$line" | sort)
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "completion_test: $shell, '$line': offers"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"
  fi
done
echo "completion_test: $shell: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
