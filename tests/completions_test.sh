#!/usr/bin/env bash
# Checks the shell completions against one table of command lines and the candidates each
# should offer: bash by calling its completion function as bash would, fish through
# `complete -C`, and zsh by its syntax check (when those shells are installed). bash, which
# shows no description beside a candidate, must list each with its description when it only
# lists them (a second Tab), the same as fish's, and offer them bare when it inserts them.
# Usage: completions_test.sh COMPLETIONS_DIR
set -u
dir=$1
failed=0

# command line (as typed, up to the cursor) | candidates, sorted [| fish's, where they differ]
cases=(
  "quorvel |-h -v 12 16 20 32 40"
  "quorvel -|-h -v"
  "quorvel -v|-v"
  "quorvel 1|12 16"
  "quorvel 3|32"
  "quorvel 7|"
  "quorvel -h |"
  "quorvel -v |"
  "quorvel -h -|"
  "quorvel 16 |-r= -s"
  "quorvel 16 -|-r= -s"
  "quorvel 16 -r|-r="
  "quorvel 16 -s |-r= -s"
  "quorvel 16 -r=abc |-r= -s"
  "quorvel 16 -r=|"
  "quorvel 16 -r=ab|"
  "quorvel +0 -s -|-r= -s"
)

# What bash offers for a line, one a line, sorted: it splits the words at blanks and at
# COMP_WORDBREAKS, as readline does, and calls the function as completion of the type given
# (COMP_TYPE: 9 a Tab, 63 the listing of a second Tab, 37 menu completion).
bash_offers() {
  bash --norc --noprofile -c '
    source "$1"
    line=$2
    words=()
    word=""
    for ((i = 0; i < ${#line}; i++)); do
      c=${line:i:1}
      if [[ $c == " " ]]; then
        [[ -n $word ]] && words+=("$word")
        word=""
      elif [[ $c == "=" ]]; then
        [[ -n $word ]] && words+=("$word")
        words+=("=")
        word=""
      else
        word+=$c
      fi
    done
    words+=("$word")
    # "=" then the characters typed after it form two words, as bash splits them.
    if [[ ${words[-1]} == "" && ${words[-2]} == "=" && ${line: -1} == "=" ]]; then
      unset "words[-1]"
    fi
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_TYPE=$3
    _quorvel quorvel "${words[-1]}" "${words[-2]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort
  ' bash "$dir/quorvel.bash" "$1" "$2"
}
bash_candidates() { bash_offers "$1" 9 | tr '\n' ' ' | sed 's/ *$//'; }

# fish's candidates for a line with their descriptions, as "CANDIDATE -- DESCRIPTION".
fish_described() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/quorvel.fish" "$1" |
    sed 's/\t/ -- /' | sort
}

fish_candidates() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/quorvel.fish" "$1" |
    cut -f1 | sort | tr '\n' ' ' | sed 's/ *$//'
}

for entry in "${cases[@]}"; do
  line=${entry%%|*}
  expected=${entry#*|}
  fish_expected=${expected#*|}
  expected=${expected%%|*}
  got=$(bash_candidates "$line")
  [ "$got" = "$expected" ] || { echo "bash, '$line': offered '$got', expected '$expected'"; failed=1; }
  # Menu completion inserts each candidate in turn: bare ones.
  got=$(bash_offers "$line" 37 | tr '\n' ' ' | sed 's/ *$//')
  [ "$got" = "$expected" ] || { echo "bash, menu '$line': offered '$got', expected '$expected'"; failed=1; }
  # The listing of a second Tab: each candidate with its description, or one alone as it is.
  listed=$(bash_offers "$line" 63)
  if [ "$(wc -w <<<"$expected")" -le 1 ]; then
    [ "$listed" = "$expected" ] || { echo "bash, listing '$line': '$listed', expected '$expected'"; failed=1; }
  else
    for candidate in $expected; do
      grep -q -x -e "$candidate -- .*[a-z].*" <<<"$listed" ||
        { echo "bash, listing '$line': no description of $candidate in '$listed'"; failed=1; }
      case $candidate in [0-9]*)
        grep -q -x -e "$candidate -- [0-9]* bits, .*" <<<"$listed" ||
          { echo "bash, listing '$line': no strength for $candidate in '$listed'"; failed=1; } ;;
      esac
    done
    if command -v fish >/dev/null && [ "$listed" != "$(fish_described "$line")" ]; then
      echo "bash, listing '$line': '$listed', while fish describes '$(fish_described "$line")'"
      failed=1
    fi
  fi
  if command -v fish >/dev/null; then
    got=$(fish_candidates "$line")
    [ "$got" = "$fish_expected" ] ||
      { echo "fish, '$line': offered '$got', expected '$fish_expected'"; failed=1; }
  fi
done

if command -v zsh >/dev/null; then
  zsh -n "$dir/_quorvel" || { echo "zsh: syntax error in _quorvel"; failed=1; }
fi
if command -v fish >/dev/null; then
  fish --no-execute "$dir/quorvel.fish" || { echo "fish: syntax error in quorvel.fish"; failed=1; }
fi
bash -n "$dir/quorvel.bash" || { echo "bash: syntax error in quorvel.bash"; failed=1; }

[ "$failed" = 0 ] && echo "completions offer what the table expects (${#cases[@]} command lines)"
exit "$failed"
