#!/usr/bin/env bash
# Every command in the documents that pipes into a clipboard tool (xclip, xsel, wl-copy, pbcopy)
# is run as written, with stand-ins on PATH: a quorvel that answers a typo's complaint with status
# 0, as the real one does, must leave the clipboard empty, and one that answers a password must
# put exactly that password there, without the line feed. So a bare `quorvel 20 | xclip` fails.
# What is run: in a code block (Markdown's fences, mdoc's .Bd), the block up to that line; in
# running text, the code span or the .Dl line that holds the pipe.
# Usage: clipboard_examples_test.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools='xclip|xsel|wl-copy|pbcopy'
pipe="\\|[[:space:]]*($tools)([[:space:]]|\$)"

# The commands, one file each, and where each came from.
mkdir "$work/commands"
for doc in README.md HACKING.md docs/*.md man/quorvel.1; do
  [ -f "$source/$doc" ] || continue
  awk -v doc="$doc" -v out="$work/commands" -v pipe="$pipe" '
    function save(text) {
      n++
      name = doc; gsub("/", "_", name)
      file = sprintf("%s/%s-%04d-%d.sh", out, name, FNR, n)
      printf "%s\n", text > file; close(file)
      print doc ":" FNR > (file ".where"); close(file ".where")
    }
    # mdoc escapes as the reader sees them, and a leading prompt dropped.
    function plain(line) {
      gsub(/\\&/, "", line); gsub(/\\e/, "\\", line); gsub(/\\\(aq/, "'\''", line)
      sub(/^\$ /, "", line)
      return line
    }
    /^```/ { code = !code; block = ""; next }
    /^\.Bd -literal/ { code = 1; block = ""; next }
    /^\.Ed/ { code = 0; next }
    code {
      line = doc ~ /\.1$/ ? plain($0) : $0
      block = block line "\n"
      if (line ~ pipe) save(block)
      next
    }
    $0 ~ pipe {
      if (doc ~ /\.1$/) { line = $0; sub(/^\.(Dl|D1) /, "", line); save(plain(line)); next }
      rest = $0
      while (match(rest, /`[^`]+`/)) {
        span = substr(rest, RSTART + 1, RLENGTH - 2)
        if (span ~ pipe) save(span)
        rest = substr(rest, RSTART + RLENGTH)
      }
    }
  ' "$source/$doc"
done
count=$(find "$work/commands" -name '*.sh' | wc -l)
[ "$count" -gt 0 ] || { echo "no command in the documents feeds a clipboard"; exit 1; }

# The stand-ins: quorvel answers $ANSWER with status 0; each clipboard tool keeps what it gets.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$ANSWER"\n' > "$work/bin/quorvel"
for tool in xclip xsel wl-copy pbcopy; do
  printf '#!/bin/sh\ncat > "%s/clipboard"\n' "$work" > "$work/bin/$tool"
done
chmod +x "$work/bin"/*
complaint='Invalid argument ("-S") supplied! (Type quorvel -h for help)'
password='A5l4$MUgv13C!|zuleA`'

failed=0
for command in "$work"/commands/*.sh; do
  where=$(cat "$command.where")
  for answer in complaint password; do
    rm -f "$work/clipboard"
    if [ "$answer" = complaint ]; then export ANSWER=$complaint; else export ANSWER=$password; fi
    (cd "$work" && PATH="$work/bin:$PATH" sh "$command") >/dev/null 2>&1
    clip=$(cat "$work/clipboard" 2>/dev/null; echo .)
    clip=${clip%.}
    if [ "$answer" = complaint ] && [ -n "$clip" ]; then
      echo "$where: puts a complaint on the clipboard: $(tail -n 1 "$command")"
      failed=1
    elif [ "$answer" = password ] && [ "$clip" != "$password" ]; then
      echo "$where: puts '$clip' on the clipboard for the password '$password'"
      failed=1
    fi
  done
done
[ "$failed" = 0 ] &&
  echo "each of the $count commands that feed a clipboard checks the reply first"
exit "$failed"
