#!/usr/bin/env bash
# What the README and the manual pages say that can be run, run: the
# pages' title lines name the programs' version (as man -l shows them from
# the source tree), the counts the README gives of the tests skipped under
# the emulator and of the fuzzing in .ci/run are those of the sources,
# its device refusal is the programs' text, its zsh lines load the
# completion, and make install puts zsh's where zsh looks.
#
# Usage: docs_test.sh PATH/TO/records PATH/TO/records-dump PATH/TO/README.md BUILD_DIR
set -euo pipefail
build=$(realpath "$4")
# shellcheck source=with_both_programs.sh
source "$(dirname "$0")/with_both_programs.sh"
source_dir=$(dirname "$readme")
failed=0
fail() {
  echo "docs_test: $*"
  failed=$((failed + 1))
}

# The part of the README from the heading to the next one of its level.
section() {
  awk -v heading="$1" '$0 == heading { on = 1; next } on && /^## / { exit } on' "$readme"
}

# The manual pages' footer is the version, from the source as built.
version=$("${wrapper[@]}" "$records" --version | awk '{ print $2 }')
for page in records.1 records-dump.1; do
  title=$(head -1 "$source_dir/docs/$page")
  [[ $title == *"\"records $version\""* ]] || fail "docs/$page: the title line names no version $version: $title"
  if command -v mandoc >/dev/null; then
    footer=$(mandoc -T ascii "$source_dir/docs/$page" | tail -1)
    [[ $footer == "records $version "* ]] || fail "docs/$page shows the footer: $footer"
  fi
done

# A number as the README words it.
words=(none one two three four five six seven eight nine)

# The tests skipped under the emulator.
skipped=$(cat "$source_dir"/tests/*.cpp | grep -c 'if (runs_under_emulator())' || true)
section "## Tests" | tr '\n' ' ' | grep -qE "The ${words[$skipped]} tests? that cannot +run under the emulator" ||
  fail "README: the Tests section does not say that ${words[$skipped]} tests are skipped under the emulator"

# The fuzzing in .ci/run: the targets and their seconds.
runs=$(grep -oE '"fuzz_[a-z_]+ fuzz_corpus[a-z_]* [0-9]+"' "$source_dir/.ci/run")
targets=$(wc -l <<<"$runs")
seconds=$(awk '{ sum += $3 } END { print sum }' <<<"${runs//\"/}")
grep -qF "fuzzing for $seconds seconds" "$source_dir/.ci/run" || fail ".ci/run: its title does not say $seconds seconds"
section "## Tests" | tr '\n' ' ' | grep -qE "CI fuzzes the ${words[$targets]} for $seconds +seconds" ||
  fail "README: the Tests section does not say CI fuzzes ${words[$targets]} targets for $seconds seconds"

# The refusal of a Windows device name, as the README quotes it, is the programs' text.
quoted=$(grep -oE "\"'nul.dat' is a device on Windows, not a file; nothing +saved\"" <(section "## On bad input and bad luck" | tr '\n' ' ') || true)
[ -n "$quoted" ] || fail "README: \"On bad input and bad luck\" does not quote the refusal of nul.dat"
grep -qF "is a device on Windows, not a file; nothing saved" "$source_dir"/src/*.cpp ||
  fail "the programs have no refusal \"is a device on Windows, not a file; nothing saved\""

if command -v zsh >/dev/null; then
  # The README's zsh line, in the source tree, with this build in place of build/.
  line=$(grep -E '^fpath=.*# zsh$' "$readme" | sed -e 's/ *# zsh$//' -e "s|\\\$PWD/build/|$build/|")
  [ -n "$line" ] || fail "README: no zsh line to try the completion"
  (cd "$source_dir" && zsh -f -c "$line; [[ \$_comps[records-dump] == _records && \$_comps[records] == _records ]]") ||
    fail "README's zsh line does not load the completion: $line"

  # make install: where zsh looks, under /usr/local and under /usr.
  looked=$(zsh -f -c 'print -l $fpath')
  for prefix in /usr/local /usr; do
    rm -rf "$work/stage"
    DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" >/dev/null
    made=$(cd "$work/stage" && find . -name _records | sed 's|^\.||; s|/_records$||')
    [ -n "$made" ] || fail "make install under $prefix installs no zsh completion"
    grep -qxF "$made" <<<"$looked" || [[ $prefix == /usr && $looked != */usr/share/zsh/* ]] ||
      fail "make install under $prefix puts zsh's completion in $made, where zsh does not look"
  done
fi

[ "$failed" -eq 0 ] || { echo "docs_test: $failed failed"; exit 1; }
