#!/usr/bin/env bash
# Checks that both programs give, byte for byte, the outputs and the files
# kept in tests/fixture/, which were made once on x86-64: on any other
# processor (a cross build runs this under its emulator) the dialogue, the
# saved list files and every format of records-dump must come out the same.
#
# Usage: fixture_test.sh PATH/TO/records PATH/TO/records-dump FIXTURE_DIR
#        fixture_test.sh --write PATH/TO/records PATH/TO/records-dump FIXTURE_DIR
# --write makes the expected files anew from the .keys dialogues (on x86-64,
# and only when an output is meant to change).
set -euo pipefail
write=false
if [ "${1-}" = --write ]; then
  write=true
  shift
fi
records=$(realpath "$1")
dump=$(realpath "$2")
fixture=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs through RECORDS_TEST_WRAPPER's words, as the other tests
# start them.
read -r -a wrapper <<<"${RECORDS_TEST_WRAPPER:-}"
passed=0 failed=0

# Compares the file got with the fixture's file name, or makes it with --write.
expect() {
  local name=$1 got=$2
  if $write; then
    cp "$got" "$fixture/$name"
  elif ! cmp "$fixture/$name" "$got"; then
    echo "fixture: $name differs from what was made on x86-64"
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + 1))
}

# Each dialogue NAME.keys is typed into records in a directory of its own,
# with the arguments of its line below; the fixture keeps its standard
# output (NAME.out) and the file it saves (NAME.dat). A given starting list
# is copied in first.
#   dialogue  starting list  arguments
dialogues=(
  "people   -              -"
  "many     -              -"
  "continue people.dat     people.dat"
)
for line in "${dialogues[@]}"; do
  read -r name start arguments <<<"$line"
  run=$work/$name
  mkdir "$run"
  args=()
  [ "$start" = - ] || cp "$fixture/$start" "$run/"
  [ "$arguments" = - ] || args=("$arguments")
  (cd "$run" && "${wrapper[@]}" "$records" "${args[@]}" <"$fixture/$name.keys" >"$work/$name.out" 2>/dev/null)
  expect "$name.out" "$work/$name.out"
  saved=$run/$name.dat
  [ "$start" = - ] || saved=$run/$start
  expect "$name.dat" "$saved"
done

# records-dump on each list file, in every format; the CSV (and the TSV,
# where records-dump reads it) read back into the same list file.
imports=(csv)
# (through a file, as every output of a program under wine is taken)
"${wrapper[@]}" "$dump" --help >"$work/help"
[[ $(<"$work/help") == *--from-tsv* ]] && imports+=(tsv)
# Read as UTF-8, a byte that is not comes back as it is.
as_utf8=()
[[ $(<"$work/help") == *--encoding* ]] && as_utf8=(--encoding=utf-8)
for list in people many continue; do
  for format in txt csv tsv json; do
    option=--$format
    [ "$format" = txt ] && option=--
    "${wrapper[@]}" "$dump" "$option" "$fixture/$list.dat" >"$work/$list.$format"
    expect "$list.$format" "$work/$list.$format"
  done
  "${wrapper[@]}" "$dump" --check "$fixture/$list.dat"
  if ! $write; then
    for format in "${imports[@]}"; do
      # (with a warning for the byte that is not UTF-8, shown only if it fails)
      if ! "${wrapper[@]}" "$dump" "${as_utf8[@]}" --from-$format "$fixture/$list.$format" -o "$work/$list-from-$format.dat" \
          2>"$work/import.err"; then
        cat "$work/import.err"
        exit 1
      fi
      expect "$list.dat" "$work/$list-from-$format.dat"
    done
  fi
done

# An edit with records-dump: selected, sorted, a field set, written.
"${wrapper[@]}" "$dump" -v -m 'name=^Bob' -S name,age --set occupation=Retired "$fixture/many.dat" -o "$work/edited.dat"
expect edited.dat "$work/edited.dat"

$write && echo "fixture: written to $fixture"
echo "fixture: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
