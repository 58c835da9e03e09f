#!/usr/bin/env bash
# Drives real interactive shells through tmux against the installed quorvel package: a zsh with
# Debian's default fpath and compinit, and a bash with bash-completion. Each gets
# "quorvel 16 -" and a Tab, and must list the two options, which only the package's own
# completions describe so; without them both shells would offer file names.
# Usage: installed_completions_test.sh
set -u
failed=0
session=quorvel-completions-$$
trap 'tmux kill-session -t "$session" 2>/dev/null' EXIT

# Starts SHELL_COMMAND in a fresh window, runs SETUP in it, types LINE and TAB_COUNT tabs, and
# prints what the window shows then.
screen_after_tab() {
  local command=$1 setup=$2 line=$3 tabs=$4
  tmux kill-session -t "$session" 2>/dev/null
  tmux new-session -d -s "$session" -x 120 -y 30 "$command"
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

expect() {  # expect SHELL SCREEN PATTERN...
  local shell=$1 screen=$2
  shift 2
  for pattern in "$@"; do
    if ! grep -q -E -- "$pattern" <<<"$screen"; then
      echo "$shell: no '$pattern' after quorvel 16 -<Tab>; the window showed:"
      echo "$screen"
      failed=1
      return
    fi
  done
  echo "$shell: quorvel 16 -<Tab> offers -s and -r="
}

screen=$(screen_after_tab "env -i TERM=xterm HOME=/tmp zsh -f" \
  "autoload -Uz compinit && compinit -u" "quorvel 16 -" 1)
expect zsh "$screen" '^-r= +-- remove the characters' '^-s +-- remove the 29 symbols'

screen=$(screen_after_tab "env -i TERM=xterm HOME=/tmp bash --norc --noprofile" \
  "source /usr/share/bash-completion/bash_completion" "quorvel 16 -" 2)
expect bash "$screen" '-r= +-s'

exit "$failed"
