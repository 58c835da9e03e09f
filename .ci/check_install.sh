#!/usr/bin/env bash
# Checks that an install prefix holds what cmake --install lays out: the binary, the manual page
# and the three completions. Every check stops the script on its own.
# Usage: check_install.sh PREFIX
set -euo pipefail
prefix=$1
test -x "$prefix/bin/quorvel"
test -f "$prefix/share/man/man1/quorvel.1.gz"
test -f "$prefix/share/bash-completion/completions/quorvel"
test -f "$prefix/share/zsh/site-functions/_quorvel"
test -f "$prefix/share/fish/vendor_completions.d/quorvel.fish"
echo "$prefix: the binary, the manual page and the completions are in place"
