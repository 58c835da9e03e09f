#!/usr/bin/env bash
# Runs the README's script checks (its sh, bash, Python, Makefile and fish examples, and the
# clipboard line) against every reply quorvel can give: each must accept a password and refuse
# every message, whatever its length. The examples ask for 20 characters; each case puts its own
# length in place of 20, as a user would, and a stand-in quorvel on PATH adds the case's further
# arguments. So a check that only compares the length is fooled by "60 -S", whose message is 60
# characters long. A stand-in secret-tool swallows what it is given, and a stand-in xclip keeps
# it, so that the clipboard is seen to hold the password alone or nothing. A check that refuses
# a reply must say "no password", not crash: one complaint quotes a byte that is not UTF-8.
# Usage: script_check_test.sh README QUORVEL
set -u
readme=$1
binary=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

languages="sh bash python make"
command -v fish >/dev/null && languages="$languages fish"
# The first block of each language that sets pw, the password; and the clipboard line, the sh
# block that hands the password to xclip.
for language in $languages clipboard; do
  fence=$language pattern='pw ?=|set pw'
  [ "$language" = clipboard ] && fence=sh pattern=xclip
  awk -v fence="\`\`\`$fence" -v pattern="$pattern" '
    $0 == fence { on = 1; text = ""; next }
    on && /^```$/ { on = 0; if (text ~ pattern && !done) { printf "%s", text; done = 1 }; next }
    on { text = text $0 "\n" }
  ' "$readme" > "$work/check.$language"
  [ -s "$work/check.$language" ] || { echo "the README has no $language check"; exit 1; }
done

mkdir "$work/bin"
cat > "$work/bin/quorvel" <<STANDIN
#!/bin/sh
# The arguments given, then the case's own; a memory limit for the one that must run out.
[ -n "\${CASE_MEMORY:-}" ] && ulimit -v "\$CASE_MEMORY"
eval "exec '$binary' \"\\\$@\" \$CASE_ARGUMENTS"
STANDIN
printf '#!/bin/sh\ncat > /dev/null\n' > "$work/bin/secret-tool"
# A stand-in xclip keeps what it was given, as the clipboard would.
printf '#!/bin/sh\ncat > "%s/clipboard"\n' "$work" > "$work/bin/xclip"
chmod +x "$work/bin/quorvel" "$work/bin/secret-tool" "$work/bin/xclip"
export PATH="$work/bin:$PATH"

alnum=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
# length | further arguments | memory limit (KiB) | whether the reply is a password
cases=(
  "20|||yes" "1|||yes" "22|-s||yes" "6|-s -r=${alnum:0:52}||yes" "100000|||yes"
  "16|'-r= '||yes" "|||no" "-h|||no" "-v|||no" "abc|||no" "60|-S||no" "16|-h||no" "0|||no"
  "-5|||no" "74|-s -r=$alnum||no" "2000000000||200000|no" "16|\"\$(printf '\\377')\"||no"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r length arguments memory wanted <<<"$entry"
  export CASE_ARGUMENTS=$arguments CASE_MEMORY=$memory
  for language in $languages clipboard; do
    sed "s/20/$length/g" "$work/check.$language" > "$work/case.$language"
    rm -f "$work/clipboard"
    case $language in
      sh | clipboard) sh "$work/case.$language" ;;
      bash) bash "$work/case.bash" ;;
      python) python3 "$work/case.python" ;;
      make) make -s -f "$work/case.make" -C "$work" db-password ;;
      fish) fish --no-config "$work/case.fish" ;;
    esac >/dev/null 2>"$work/said"
    status=$?
    # The clipboard holds the password alone, or nothing at all.
    if [ "$language" = clipboard ]; then
      clip=$(cat "$work/clipboard" 2>/dev/null || echo none)
      if [ "$wanted" = yes ] && [ "${#clip}" != "$length" ]; then
        echo "clipboard: holds '$clip' for quorvel $length $arguments"
        failed=1
      elif [ "$wanted" = no ] && [ "$clip" != none ]; then
        echo "clipboard: took '$clip' from quorvel $length $arguments"
        failed=1
      fi
    fi
    if [ "$wanted" = yes ] && [ "$status" != 0 ]; then
      echo "$language: refused the password of quorvel $length $arguments"
      failed=1
    elif [ "$wanted" = no ] && [ "$status" = 0 ]; then
      echo "$language: took the reply to quorvel $length $arguments for a password"
      failed=1
    elif [ "$wanted" = no ] && [ "$language" != clipboard ] && ! grep -qx 'no password' "$work/said"; then
      echo "$language: refused quorvel $length $arguments without saying so: $(head -c 300 "$work/said")"
      failed=1
    fi
  done
done
[ "$failed" = 0 ] && echo "every check takes each password and refuses each of ${#cases[@]} replies' messages"
exit "$failed"
