# fish completion for quorvel(1). The first word is a length, or -h or -v; a few lengths are
# offered with their strength, and any other may be typed. After a length come -s and
# -r=CHARACTERS, and after -h or -v nothing.
function __quorvel_first_word
    test (count (commandline -opc)) -eq 1
end
function __quorvel_after_length
    set -l words (commandline -opc)
    # Inside -r=..., the characters are typed.
    test (count $words) -ge 2; and not contains -- $words[2] -h -v
    and not string match -q -- '-r=*' (commandline -ct)
end
complete -c quorvel -f
complete -c quorvel -n __quorvel_first_word -a 12 -d '78 bits, full pool'
complete -c quorvel -n __quorvel_first_word -a 16 -d '104 bits, full pool'
complete -c quorvel -n __quorvel_first_word -a 20 -d '130 bits, full pool (recommended)'
complete -c quorvel -n __quorvel_first_word -a 32 -d '208 bits, full pool'
complete -c quorvel -n __quorvel_first_word -a 40 -d '260 bits, full pool'
complete -c quorvel -n __quorvel_first_word -a -h -d 'Print the help text'
complete -c quorvel -n __quorvel_first_word -a -v -d 'Print the version'
complete -c quorvel -n __quorvel_after_length -a -s -d 'Remove the 29 symbols from the pool'
complete -c quorvel -n __quorvel_after_length -a -r= -d 'Remove the characters that follow from the pool'
