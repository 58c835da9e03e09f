# bash completion for quorvel(1). The first word is a length, typed, or -h or -v; after a
# length come -s and -r=CHARACTERS, and after -h or -v nothing.
_quorvel() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W '-h -v' -- "$cur")
    return 0
  fi
  case ${COMP_WORDS[1]} in -h | -v) return 0 ;; esac
  # bash splits "-r=abc" at the equals sign: inside the characters, nothing is offered.
  if [[ $cur == = || $prev == = ]]; then return 0; fi
  mapfile -t COMPREPLY < <(compgen -W '-s -r=' -- "$cur")
  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == -r= ]]; then compopt -o nospace 2>/dev/null; fi
  return 0
}
complete -F _quorvel quorvel
