#!/usr/bin/env bash
# Runs the README's script checks (its sh, bash, Python and Makefile examples) against every
# reply quorvel can give: each must accept a password and refuse every message, whatever its
# length. The examples ask for 20 characters; each case puts its own length in place of 20, as
# a user would, and a stand-in quorvel on PATH adds the case's further arguments. So a check
# that only compares the length is fooled by "60 -S", whose message is 60 characters long. A
# stand-in secret-tool swallows what it is given.
# Usage: script_check_test.sh README QUORVEL
set -u
readme=$1
binary=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first block of each language that sets pw, the password.
for language in sh bash python make; do
  awk -v fence="\`\`\`$language" '
    $0 == fence { on = 1; text = ""; next }
    on && /^```$/ { on = 0; if (text ~ /pw ?=/ && !done) { printf "%s", text; done = 1 }; next }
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
chmod +x "$work/bin/quorvel" "$work/bin/secret-tool"
export PATH="$work/bin:$PATH"

alnum=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
# length | further arguments | memory limit (KiB) | whether the reply is a password
cases=(
  "20|||yes" "1|||yes" "22|-s||yes" "6|-s -r=${alnum:0:52}||yes" "100000|||yes"
  "16|'-r= '||yes" "|||no" "-h|||no" "-v|||no" "abc|||no" "60|-S||no" "16|-h||no" "0|||no"
  "-5|||no" "74|-s -r=$alnum||no" "2000000000||200000|no"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r length arguments memory wanted <<<"$entry"
  export CASE_ARGUMENTS=$arguments CASE_MEMORY=$memory
  for language in sh bash python make; do
    sed "s/20/$length/g" "$work/check.$language" > "$work/case.$language"
    case $language in
      sh) sh "$work/case.sh" ;;
      bash) bash "$work/case.bash" ;;
      python) python3 "$work/case.python" ;;
      make) make -s -f "$work/case.make" -C "$work" db-password ;;
    esac >/dev/null 2>&1
    status=$?
    if [ "$wanted" = yes ] && [ "$status" != 0 ]; then
      echo "$language: refused the password of quorvel $length $arguments"
      failed=1
    elif [ "$wanted" = no ] && [ "$status" = 0 ]; then
      echo "$language: took the reply to quorvel $length $arguments for a password"
      failed=1
    fi
  done
done
[ "$failed" = 0 ] && echo "every check takes each password and refuses each of ${#cases[@]} replies' messages"
exit "$failed"
