#!/usr/bin/env bash
# records-dump of the Windows build, under wine, against the POSIX build's
# for one fixture: every format, the selections and sorts, the checks, a
# damaged list, CSV and TSV read back and a list written with -o. The
# same arguments must give the same standard output, standard error,
# exit code and files. Usage: compare_dump.sh POSIX-DUMP WINDOWS-DUMP WINE
set -euo pipefail
posix=$1 windows=$2 wine=$3
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/posix" "$work/windows"

# The fixture: records of plain and awkward text, made by the POSIX build.
fixture=$work/fixture.csv
printf '%s\r\n' 'name,age,date,occupation' 'Ada Lovelace,36,1815-12-10,Mathematician' \
  '"Turing, Alan",41,1912-06-23,"Computer ""scientist"""' '\xc3\x89mile,7,,' 'ada lovelace,36,1815-12-10,Mathematician' \
  'Grace Hopper,85,1906-12-09,Rear admiral' 'Ada Lovelace,36,1815-12-10,Mathematician' >"$fixture"
for side in posix windows; do
  (cd "$work/$side" && "$posix" --from-csv ../fixture.csv -o list.dat && cp list.dat damaged.dat &&
    printf 'xy' >>damaged.dat && cp list.dat $'\xc3\xa9t\xc3\xa9.dat' && cp ../fixture.csv in.csv && "$posix" --tsv list.dat >in.tsv &&
    cp list.dat read-only.dat && chmod a-w read-only.dat && mkdir directory &&
    cp list.dat twin.dat && ln twin.dat twin-link.dat)
done

failed=0
run_case() {
  local title=$1 same=1
  shift
  for side in posix windows; do
    local program=("$posix")
    # wine turns the names of the files here into Windows names by the
    # locale's character set: UTF-8, as the POSIX build takes them.
    [ "$side" = windows ] && program=(env LC_ALL=C.UTF-8 "$wine" "$windows")
    (cd "$work/$side" && set +e && "${program[@]}" "$@" >out 2>err; echo $? >code)
  done
  for part in out err code; do
    if ! cmp -s "$work/posix/$part" "$work/windows/$part"; then
      echo "FAILED: $title: $part differs"
      diff <(od -c "$work/posix/$part") <(od -c "$work/windows/$part") | head -10
      failed=1 same=0
    fi
  done
  for file in "$work"/posix/*.dat; do
    cmp -s "$file" "$work/windows/${file##*/}" || { echo "FAILED: $title: ${file##*/} differs"; failed=1 same=0; }
  done
  [ $same = 0 ] || echo "same: $title ($(wc -c <"$work/posix/out") bytes out, $(wc -c <"$work/posix/err") bytes err)"
}

# A case that only Windows has: the Windows build alone, with the status
# and standard error it must give and nothing on standard output.
windows_case() {
  local title=$1 code=$2 err=$3
  shift 3
  (cd "$work/windows" && set +e && LC_ALL=C.UTF-8 "$wine" "$windows" "$@" >out 2>err; echo $? >code)
  if [ "$(cat "$work/windows/code")" = "$code" ] && [ "$(cat "$work/windows/err")" = "$err" ] && [ ! -s "$work/windows/out" ]; then
    echo "as expected: $title"
  else
    echo "FAILED: $title: status $(cat "$work/windows/code"), said: $(cat "$work/windows/err")"
    failed=1
  fi
}

run_case "the listing" list.dat
run_case "CSV" --csv list.dat
run_case "TSV" --tsv list.dat
run_case "JSON" --json list.dat
run_case "fields" --csv -p occupation,name list.dat
run_case "count" -c list.dat
run_case "check" --check list.dat
run_case "quick, ignoring case" -i -q LOVE list.dat
run_case "match" --json -m 'date=^19[0-9]{2}-' list.dat
run_case "match, inverted" -v -m 'name=^[[:upper:]]' list.dat
run_case "a back-reference refused" -m 'name=(a)\1' list.dat
run_case "positions" --tsv -n 2,4- list.dat
run_case "sort, reverse, uniq" --csv -u -S name,age -r list.dat
run_case "a damaged list" damaged.dat
run_case "a damaged list salvaged" --salvage --json damaged.dat
run_case "a missing file" missing.dat
run_case "a name not in ASCII" --csv $'\xc3\xa9t\xc3\xa9.dat'
run_case "a name not in ASCII, written" -o $'\xc3\xa9t\xc3\xa9-copy.dat' $'\xc3\xa9t\xc3\xa9.dat'
run_case "a name not in ASCII, missing" $'\xc3\xa9t\xc3\xa9-missing.dat'
run_case "CSV read" --from-csv in.csv --json
run_case "TSV read" --from-tsv in.tsv --csv
run_case "a list written" -q Ada --set occupation=Analyst -o out.dat list.dat
run_case "a list written, then read" --csv out.dat
run_case "a list to standard output" -n 1 -o - list.dat
run_case "a read-only file refused" -o read-only.dat list.dat
run_case "a directory refused" -o directory list.dat
run_case "a list written over an old one" -n 2 -o out.dat list.dat
run_case "a list written into a missing directory" -o missing/out.dat list.dat
run_case "a file of two names written in place" -n 1 -o twin.dat list.dat
# A volume is a block device there (wine gives its handle no type):
# refused as a disk is on Linux.
windows_case "a volume refused" 1 "records-dump: cannot save to '\\\\.\\C:': it is a block device (a disk), not a file" \
  -o '\\.\C:' list.dat

run_case "usage fault" --bogus
run_case "a value to an option that takes none" --csv=x list.dat
run_case "an option without its value" list.dat --output
# The help is the same but for its last line, which points at the manual
# where each system has it.
(cd "$work/posix" && "$posix" --help >help)
(cd "$work/windows" && LC_ALL=C.UTF-8 "$wine" "$windows" --help >help)
if cmp -s <(sed '$d' "$work/posix/help") <(sed '$d' "$work/windows/help") &&
  [ "$(tail -n 1 "$work/posix/help")" = "More in the manual: man records-dump" ] &&
  [ "$(tail -n 1 "$work/windows/help")" = "More in the manual: records-dump.txt, beside records-dump.exe" ]; then
  echo "same: help, but for where the manual is"
else
  echo "FAILED: help differs"
  failed=1
fi
run_case "version" --version
exit $failed
