# bash completion for quorvel(1). The first word is a length or -h or -v: the lengths offered are
# those that zsh and fish show with their strength (quorvel(1), STRENGTH), and any other may be
# typed. After a length come -s and -r=CHARACTERS, and after -h or -v nothing.
# bash shows no description beside a candidate. So when it only lists them (a second Tab), each
# is listed with its description, as zsh and fish show them: a listing inserts nothing, and no
# candidate begins another, so the common start bash may insert is the same either way.
_quorvel_described() {
  case $1 in
    12) echo '12 -- 78 bits, full pool' ;;
    16) echo '16 -- 104 bits, full pool' ;;
    20) echo '20 -- 130 bits, full pool (recommended)' ;;
    32) echo '32 -- 208 bits, full pool' ;;
    40) echo '40 -- 260 bits, full pool' ;;
    -h) echo '-h -- Print the help text' ;;
    -v) echo '-v -- Print the version' ;;
    -s) echo '-s -- Remove the 29 symbols from the pool' ;;
    -r=) echo '-r= -- Remove the characters that follow from the pool' ;;
  esac
}

_quorvel() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W '12 16 20 32 40 -h -v' -- "$cur")
  else
    case ${COMP_WORDS[1]} in -h | -v) return 0 ;; esac
    # bash splits "-r=abc" at the equals sign: inside the characters, nothing is offered.
    if [[ $cur == = || $prev == = ]]; then return 0; fi
    mapfile -t COMPREPLY < <(compgen -W '-s -r=' -- "$cur")
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == -r= ]]; then compopt -o nospace 2>/dev/null; fi
  fi
  # Only listed, never inserted: '?' a second Tab, '!' and '@' the listings of
  # show-all-if-ambiguous and show-all-if-unmodified (not '%', menu completion, which inserts).
  case ${COMP_TYPE:-9} in 63 | 33 | 64) ;; *) return 0 ;; esac
  if ((${#COMPREPLY[@]} > 1)); then
    local i
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$(_quorvel_described "${COMPREPLY[i]}"); done
  fi
  return 0
}
complete -F _quorvel quorvel
