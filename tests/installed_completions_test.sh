#!/usr/bin/env bash
# Drives real interactive shells through tmux against the installed quorvel package: a zsh with
# Debian's default fpath and a bare compinit, a bash with bash-completion, and a fish. Each gets
# Tab after "quorvel ", after "quorvel 16 " and after "quorvel 16 -", and must list what the
# package's own completions offer there, with their descriptions (bash on a second Tab); without
# them each shell would offer file names.
# Usage: installed_completions_test.sh
set -u
failed=0
session=quorvel-completions
# A tmux server of our own, kept alive by a session that stays, so that ending one window's
# session never ends the server while the next one starts.
socket=quorvel-completions-$$
tmux() { command tmux -L "$socket" "$@"; }
tmux new-session -d -s keeper "sleep 100000"
trap 'tmux kill-server 2>/dev/null' EXIT
# A folder whose only file name could be mistaken for nothing that quorvel offers.
scratch=$(mktemp -d)
touch "$scratch/a-file-name"

# Starts SHELL_COMMAND in a fresh window in the scratch folder, runs SETUP in it, types LINE
# and TAB_COUNT tabs, and prints what the window shows then.
screen_after_tab() {
  local command=$1 setup=$2 line=$3 tabs=$4
  tmux kill-session -t "$session" 2>/dev/null
  tmux new-session -d -s "$session" -x 120 -y 30 -c "$scratch" "$command"
  sleep 1
  tmux send-keys -t "$session" "$setup" Enter
  sleep 2
  tmux send-keys -t "$session" "clear" Enter
  sleep 1
  tmux send-keys -t "$session" "$line"
  for ((i = 0; i < tabs; ++i)); do
    tmux send-keys -t "$session" Tab
    sleep 1
  done
  sleep 1
  tmux capture-pane -p -t "$session"
}

# expect SHELL LINE SCREEN PATTERN...: every pattern is on the screen, and no file name.
expect() {
  local shell=$1 line=$2 screen=$3
  shift 3
  for pattern in "$@"; do
    if ! grep -q -E -- "$pattern" <<<"$screen" || grep -q a-file-name <<<"$screen"; then
      echo "$shell: '$line<Tab>' lacks '$pattern' or offers file names; the window showed:"
      echo "$screen"
      failed=1
      return
    fi
  done
  echo "$shell: '$line<Tab>' offers what it should"
}

zsh_command="env -i TERM=xterm HOME=$scratch zsh -f"
zsh_setup="autoload -Uz compinit && compinit -u"
bash_command="env -i TERM=xterm HOME=$scratch bash --norc --noprofile"
bash_setup="source /usr/share/bash-completion/bash_completion"
fish_command="env -i TERM=xterm HOME=$scratch fish"
fish_setup="set fish_greeting"

screen=$(screen_after_tab "$zsh_command" "$zsh_setup" "quorvel " 1)
expect zsh "quorvel " "$screen" '^12 +-- 78 bits' '^20 +-- 130 bits, full pool \(recommended\)' \
  '^40 +-- 260 bits'
# The first Tab puts in the "-" that both candidates share; the second lists them.
screen=$(screen_after_tab "$zsh_command" "$zsh_setup" "quorvel 16 " 2)
expect zsh "quorvel 16 " "$screen" '^-r= +-- remove the characters' '^-s +-- remove the 29 symbols'
screen=$(screen_after_tab "$zsh_command" "$zsh_setup" "quorvel 16 -" 1)
expect zsh "quorvel 16 -" "$screen" '^-r= +-- remove the characters' '^-s +-- remove the 29 symbols'

# bash: the lengths and the two switches share no prefix, so the second Tab lists them all, each
# with its description; a Tab that completes one inserts it bare.
screen=$(screen_after_tab "$bash_command" "$bash_setup" "quorvel " 2)
expect bash "quorvel " "$screen" '(^| )12 -- 78 bits, full pool' \
  '(^| )20 -- 130 bits, full pool \(recommended\)' '(^| )40 -- 260 bits' '(^| )-h -- Print the help'
screen=$(screen_after_tab "$bash_command" "$bash_setup" "quorvel 3" 1)
expect bash "quorvel 3" "$screen" 'quorvel 32 *$'
# After the length, the first Tab puts in the "-" that the candidates share, the second finds
# nothing more, the third lists them.
screen=$(screen_after_tab "$bash_command" "$bash_setup" "quorvel 16 " 3)
expect bash "quorvel 16 " "$screen" '(^| )-r= -- Remove the characters' '(^| )-s -- Remove the 29'
screen=$(screen_after_tab "$bash_command" "$bash_setup" "quorvel 16 -" 2)
expect bash "quorvel 16 -" "$screen" '(^| )-r= -- Remove the characters' '(^| )-s -- Remove the 29'

screen=$(screen_after_tab "$fish_command" "$fish_setup" "quorvel " 1)
expect fish "quorvel " "$screen" '12 +\(78 bits' '20 +\(130 bits'
screen=$(screen_after_tab "$fish_command" "$fish_setup" "quorvel 16 " 1)
expect fish "quorvel 16 " "$screen" '-r= +\(Remove the characters' '-s +\(Remove the 29'
screen=$(screen_after_tab "$fish_command" "$fish_setup" "quorvel 16 -" 1)
expect fish "quorvel 16 -" "$screen" '-r= +\(Remove the characters' '-s +\(Remove the 29'

rm -rf "$scratch"
exit "$failed"
