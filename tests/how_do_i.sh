#!/usr/bin/env bash
# Runs the records-dump commands of the README's "How do I ..." section, in
# the order they are given, on lists saved by the real records program, and
# checks what each one leaves.
#
# Usage: how_do_i.sh PATH/TO/records PATH/TO/records-dump PATH/TO/README.md
set -euo pipefail
# shellcheck source=with_both_programs.sh
source "$(dirname "$0")/with_both_programs.sh"

fail() { echo "how_do_i: $*" >&2; exit 1; }

# Saves the records given as name/age/date/occupation lines to the file $1
# through the menu program's own dialogue.
save() {
  local file=$1 dialogue=""
  shift
  while [ $# -gt 0 ]; do
    dialogue+="e$1"$'\n'"$2"$'\n'"$3"$'\n'"$4"$'\n'
    shift 4
  done
  printf '%ss%s\nq' "$dialogue" "$file" | "${wrapper[@]}" "$records" >/dev/null
}

save people.dat "Ada Lovelace" 36 1815-12-10 Mathematician "Bob" 40 2001-02-03 Builder \
  "Charles Babbage" 79 1791-12-26 Engineer
save new.dat "Alan Turing" 41 1912-06-23 Mathematician
cp people.dat broken.dat
truncate -s -10 broken.dat  # the last record is cut

# The commands as the README shows them, in its order.
mapfile -t commands < <(sed -n '/^## How do I/,/^## /p' "$readme" | sed -n '/^```sh$/,/^```$/p' | grep '^records-dump ')
[ ${#commands[@]} -eq 8 ] || fail "expected 8 commands in the README, found ${#commands[@]}"

# What people.dat (rescued.dat for the last) holds after each command.
expected=(
  $'Ada Lovelace\t36\nBob\t40\nCharles Babbage\t79\nAlan Turing\t41'
  $'Ada Lovelace\t36\nCharles Babbage\t79\nAlan Turing\t41'
  $'Ada Lovelace\t37\nCharles Babbage\t79\nAlan Turing\t41'
  $'Ada Lovelace\t37\nAlan Turing\t41\nCharles Babbage\t79'
  $'Ada Lovelace\t36\nBob\t40'
  $'Ada Lovelace\t37\nAlan Turing\t41\nCharles Babbage\t79'
  $'Ada Lovelace\t37\nAlan Turing\t41\nCharles Babbage\t79'
  $'Ada Lovelace\t37\nAlan Turing\t41\nCharles Babbage\t79'
)
sorted=''  # people.dat after the sort, which the TSV round trip must give back
for i in "${!commands[@]}"; do
  command=${commands[$i]}
  eval "$command" 2>errors || fail "'$command' failed: $(cat errors)"
  target=people.dat
  [ "$i" -eq 4 ] && target=rescued.dat
  got=$(records-dump --tsv -p name,age "$target" | tail -n +2)
  [ "$got" = "${expected[$i]}" ] || fail "'$command' left $target with"$'\n'"$got"$'\n'"instead of"$'\n'"${expected[$i]}"
  if [ "$i" -eq 3 ]; then sorted=$(od -An -tx1 people.dat); fi
  if [ "$i" -eq 4 ]; then
    grep -q 'broken.dat: salvaged 2 records (the count says 3); reading stopped at byte offset 268' errors ||
      fail "--salvage did not tell what it took: $(cat errors)"
  fi
done
[ "$(od -An -tx1 people.dat)" = "$sorted" ] || fail "the TSV round trip changed the bytes of people.dat"
# The CSV for Excel: the byte-order mark, then the table, which reads
# back as the list it came from.
[ "$(head -c 3 people.csv | od -An -tx1)" = " ef bb bf" ] || fail "people.csv does not begin with the byte-order mark"
records-dump --from-csv people.csv -o back.dat 2>errors || fail "people.csv did not read back: $(cat errors)"
cmp -s back.dat people.dat || fail "people.csv read back is not people.dat"
rm back.dat
[ "$(ls)" = "$(printf 'bin\nbroken.dat\nerrors\nnew.dat\npeople.csv\npeople.dat\npeople.tsv\nrescued.dat')" ] ||
  fail "files left: $(ls)"
echo "how_do_i: the README's eight commands work"
