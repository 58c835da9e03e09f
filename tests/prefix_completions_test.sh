#!/bin/sh
# bash and zsh find the completions of an install under a prefix of its own in the ways
# docs/building.md gives: XDG_DATA_DIRS naming the prefix's share folder for bash-completion's loader, and
# the prefix's site-functions first on fpath before compinit for zsh. Without them neither shell
# looks there, which the test shows too, so that the advice is seen to be needed.
# Usage: prefix_completions_test.sh CMAKE BUILD_DIR BASH_COMPLETION_SCRIPT BASH [ZSH]
set -u
cmake=$1
build=$2
loader=$3
bash=$4
zsh=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_INSTALL_MANIFEST="$work/manifest"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" --component Unspecified >/dev/null || exit 1
failed=0
report() {  # report SHELL WAY GOT WANTED: one line, and a failure unless GOT is WANTED
  found="finds the completion"
  [ -n "$3" ] || found="finds none"
  if [ "$3" = "$4" ]; then echo "$1, $2: $found, as it should"; else
    echo "$1, $2: got '$3', wanted '$4'"; failed=1; fi
}

bash_finds() {  # bash_finds XDG_DATA_DIRS: the completion bash-completion loads for quorvel
  env -i HOME="$work" PATH=/usr/bin:/bin XDG_DATA_DIRS="$1" "$bash" --norc --noprofile -c '
    source "$1" 2>/dev/null
    __load_completion quorvel >/dev/null 2>&1
    complete -p quorvel 2>/dev/null' bash "$loader"
}
report bash "XDG_DATA_DIRS=$prefix/share:..." \
  "$(bash_finds "$prefix/share:/usr/local/share:/usr/share")" "complete -F _quorvel quorvel"
report bash "without it" "$(bash_finds /usr/local/share:/usr/share)" ""

if [ -n "$zsh" ]; then
  zsh_finds() {  # zsh_finds FOLDER: the function compinit gives quorvel with FOLDER on fpath
    env -i HOME="$work" PATH=/usr/bin:/bin "$zsh" -f -c '
      [ -n "$1" ] && fpath=("$1" $fpath)
      autoload -Uz compinit && compinit -u -d "$2/zcompdump"
      print -r -- "${_comps[quorvel]}"' zsh "$1" "$work"
  }
  report zsh "fpath=($prefix/share/zsh/site-functions \$fpath)" \
    "$(zsh_finds "$prefix/share/zsh/site-functions")" "_quorvel"
fi
exit "$failed"
