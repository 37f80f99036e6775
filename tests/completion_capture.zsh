# Prints what zsh's completion offers for a command line, one candidate a
# line ("CANDIDATE -- DESCRIPTION" where it has one), then "<<done>>".
# Run in an interactive zsh on a pseudo-terminal (completion_test.sh):
# compadd is wrapped so that each candidate is printed, not shown.
# Usage there: source completion_capture.zsh COMPLETION_DIR, then type the
# line and a Tab.
fpath=("$1" $fpath)
autoload -Uz compinit
compinit -u -D
zstyle ':completion:*' list-grouped false
zstyle ':completion:*' insert-tab false
bindkey '^I' complete-word
compprefuncs=(_capture_start)
comppostfuncs=(_capture_done)
_capture_start() { print -r -- '<<start>>' }
_capture_done() { print -r -- '<<done>>'; exit }

compadd() {
  # Calls that only ask (-O, -A, -D) go to the real one.
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a hits descriptions
  if (( $@[(I)-d] )); then
    local named=${@[$@[(i)-d]+1]}
    if [[ $named == \(* ]]; then eval "descriptions=$named"; else descriptions=("${(@P)named}"); fi
  fi
  builtin compadd -A hits -D descriptions "$@"
  local -A prefix hidden_prefix suffix hidden_suffix
  zparseopts -E P:=prefix p:=hidden_prefix S:=suffix s:=hidden_suffix
  local i description
  for i in {1..$#hits}; do
    [[ -n $hits[i] ]] || continue  # a message, not a candidate
    # The shown form is "CANDIDATE  -- DESCRIPTION".
    description=${${${descriptions[i]}##$hits[i] #}#-- }
    print -r -- "$IPREFIX$prefix[-P]$hidden_prefix[-p]$hits[i]$hidden_suffix[-s]$suffix[-S]${description:+ -- $description}"
  done
  # Added as well, so that completion goes on as it would: a tag that
  # gave candidates keeps the next ones from being tried.
  builtin compadd "$@"
}
