#!/usr/bin/env bash
# The listing both programs print for the shells' completion
# (--list-options), and the completion made from it alone: its lines are
# four tab-parted fields from the option table, the same options as
# --help's; and generate.cmake, handed programs whose --help says nothing
# of use, makes the completion from what they list.
#
# Usage: completion_listing_test.sh PATH/TO/records PATH/TO/records-dump PATH/TO/README.md
# (the README of the source tree, whose completion/ is tested).
set -euo pipefail
# shellcheck source=with_both_programs.sh
source "$(dirname "$0")/with_both_programs.sh"
source_dir=$(dirname "$readme")
failed=0
fail() {
  echo "completion_listing_test: $*"
  failed=$((failed + 1))
}

# The long names in program's --help, one a line, sorted.
help_long_names() {
  "${wrapper[@]}" "$1" --help | grep -E '^ +-' | grep -oE -- '--[A-Za-z0-9][A-Za-z0-9-]*' | sort -u
}

tab=$'\t'
line_form="^(-[A-Za-z0-9])?$tab--[A-Za-z0-9][A-Za-z0-9-]*$tab[^$tab]*$tab[^$tab]+\$"
for program in "$records" "$dump"; do
  name=$(basename "$program")
  status=0
  "${wrapper[@]}" "$program" --list-options >"$work/listing" 2>"$work/errors" || status=$?
  [ "$status" -eq 0 ] || fail "$name --list-options exits with $status"
  [ ! -s "$work/errors" ] || fail "$name --list-options writes to standard error: $(cat "$work/errors")"
  [ -s "$work/listing" ] || fail "$name --list-options lists nothing"
  if bad=$(grep -vE "$line_form" "$work/listing"); then
    fail "$name --list-options: lines not of the form SHORT<tab>--LONG<tab>VALUE<tab>TEXT:"$'\n'"$bad"
  fi
  listed=$(cut -f2 "$work/listing" | sort -u)
  [ "$listed" = "$(help_long_names "$program")" ] ||
    fail "$name: --list-options lists"$'\n'"$listed"$'\n'"where --help has"$'\n'"$(help_long_names "$program")"
  # Not an option of the table: --help does not show it, nor is it taken
  # anywhere but alone.
  ! "${wrapper[@]}" "$program" --help | grep -q -- --list-options || fail "$name --help shows --list-options"
  status=0
  "${wrapper[@]}" "$program" --list-options --help >/dev/null 2>&1 </dev/null || status=$?
  [ "$status" -eq 2 ] || fail "$name --list-options --help exits with $status, not 2 for wrong usage"
  # Every option of the table is one the parser takes, by either name (an
  # option it lost would be unknown to it while --help shows it), and no
  # letter stands for two of them.
  if twice=$(cut -f1 "$work/listing" | grep . | sort | uniq -d) && [ -n "$twice" ]; then
    fail "$name: letters given to two options: $twice"
  fi
  while IFS= read -r line; do
    letter=${line%%"$tab"*} rest=${line#*"$tab"}
    long=${rest%%"$tab"*} rest=${rest#*"$tab"}
    value=${rest%%"$tab"*}
    for form in "$long${value:+=x}" ${letter:+"$letter"}; do
      arguments=("$form")
      [ "$form" = "$letter" ] && [ -n "$value" ] && arguments+=(x)
      "${wrapper[@]}" "$program" "${arguments[@]}" --not-an-option </dev/null >/dev/null 2>"$work/errors" || true
      if grep -qE "unrecognized option '${long}|invalid option -- '${letter#-}'|is ambiguous" "$work/errors"; then
        fail "$name: the parser does not take ${arguments[*]}, which the table has: $(head -1 "$work/errors")"
      fi
    done
  done <"$work/listing"
done

# Programs whose --help names an option the listing does not and fails,
# and whose listing has one no real program has, with the bytes that the
# zsh table must quote.
fake() {
  cat >"$work/$1" <<FAKE
#!/bin/sh
case \$1 in
  --list-options)
    printf '%s\t%s\t%s\t%s\n' '-z' '--zebra' 'STRIPES' "stripes; [striped] it's \\\\ so" \
      '' '--$1-only' '' 'a flag'
    ;;
  *)
    printf '  -y, --yak=HAIR  not an option\n'
    exit 1
    ;;
esac
FAKE
  chmod +x "$work/$1"
}
fake one
fake two
for made in "records.bash.in bash" "records-dump.bash.in bash-dump" "_records.in zsh"; do
  read -r template output <<<"$made"
  cmake -DTEMPLATE="$source_dir/completion/$template" -DOUTPUT="$work/$output" -DEMULATOR= \
    -DRECORDS="$work/one" -DRECORDS_DUMP="$work/two" -P "$source_dir/completion/generate.cmake" ||
    fail "generate.cmake fails for $template"
done
grep -qF -- "-W '-z --zebra= --one-only'" "$work/bash" || fail "bash completion of records lacks the listed options"
grep -qF -- "-W '-z --zebra= --two-only'" "$work/bash-dump" ||
  fail "bash completion of records-dump lacks the listed options"
grep -qE -- '^ +-z \| --zebra\)' "$work/bash-dump" || fail "bash completion takes no argument after --zebra"
grep -qF -- "'-z' '--zebra' 'STRIPES' 'stripes; \\[striped\\] it'\\''s \\\\ so'" "$work/zsh" ||
  fail "zsh completion lacks --zebra, quoted"
grep -qF -- "'' '--two-only' '' 'a flag'" "$work/zsh" || fail "zsh completion lacks --two-only"
! grep -q -- --yak "$work/bash" "$work/bash-dump" "$work/zsh" || fail "a completion took an option from --help"

# A listing line out of form stops the build rather than making a
# completion that lacks the option.
printf '#!/bin/sh\nprintf "  -x, --extra  an option as --help shows it\\n"\n' >"$work/one"
if cmake -DTEMPLATE="$source_dir/completion/records.bash.in" -DOUTPUT="$work/broken" -DEMULATOR= \
  -DRECORDS="$work/one" -DRECORDS_DUMP="$work/two" -P "$source_dir/completion/generate.cmake" 2>/dev/null; then
  fail "generate.cmake takes a listing line out of form"
fi

echo "completion_listing_test: $failed failed"
[ "$failed" -eq 0 ]
