#!/usr/bin/env bash
# The README's advice on pasting a password, tried in real interactive shells through tmux with a
# password of the full pool that holds ', $ and !: quoting it on a command line, in single or
# double quotes, does not give the password back, while read -rs and a paste do.
# Usage: paste_advice_test.sh SHELL...   (bash, zsh: whichever are installed)
set -u
failed=0
password="A5l4'\$MUgv13C!|zuleA"
socket=quorvel-paste-$$
tmux() { command tmux -L "$socket" "$@"; }
tmux new-session -d -s keeper "sleep 100000"
work=$(mktemp -d)
trap 'tmux kill-server 2>/dev/null; rm -rf "$work"' EXIT

# Types LINE (literally) and Enter into the window, and waits for the shell.
type_line() {
  tmux send-keys -t paste -l "$1"
  tmux send-keys -t paste Enter
  sleep 1
}

for shell in "$@"; do
  case $shell in
    *bash) command="env -i TERM=xterm HOME=$work $shell --norc --noprofile -i" ;;
    *zsh) command="env -i TERM=xterm HOME=$work $shell -f -i" ;;
    *) echo "unknown shell $shell"; exit 1 ;;
  esac
  tmux kill-session -t paste 2>/dev/null
  tmux new-session -d -s paste -x 200 -y 30 -c "$work" "$command"
  sleep 1
  rm -f "$work"/out.*
  # The advice: read it without echo, paste, Enter; then use "$pw".
  type_line "read -rs pw"
  type_line "$password"
  type_line "printf '%s' \"\$pw\" > out.read"
  # A loaded machine may take longer than the waits above: give the shell up to 20 s more.
  for _ in $(seq 20); do [ -s "$work/out.read" ] && break; sleep 1; done
  # What the advice warns against.
  type_line "printf '%s' \"$password\" > out.double"
  tmux send-keys -t paste C-c
  sleep 1
  type_line "printf '%s' '$password' > out.single"
  tmux send-keys -t paste C-c
  sleep 1
  got=$(cat "$work/out.read" 2>/dev/null)
  if [ "$got" != "$password" ]; then
    echo "$shell: read -rs gave '$got', not the password"
    failed=1
  fi
  for form in double single; do
    got=$(cat "$work/out.$form" 2>/dev/null || echo "(nothing)")
    if [ "$got" = "$password" ]; then
      echo "$shell: the password in $form quotes came through whole, against the README's warning"
      failed=1
    else
      echo "$shell: in $form quotes it became '$got'"
    fi
  done
done
[ "$failed" = 0 ] && echo "the README's advice holds in: $*"
exit "$failed"
