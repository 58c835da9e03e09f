# bash completion for quorvel(1). The first word is a length or -h or -v: the lengths offered are
# those that zsh and fish show with their strength (quorvel(1), STRENGTH), and any other may be
# typed. After a length come -s and -r=CHARACTERS, and after -h or -v nothing.
_quorvel() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W '12 16 20 32 40 -h -v' -- "$cur")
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
