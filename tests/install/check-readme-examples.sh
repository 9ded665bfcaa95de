#!/bin/sh
# The examples of the converter's use run as written, with the set-up they state: each block of
# the README fenced as "```sh example", and each .EX/.EE block of the EXAMPLES section of
# varomel-convert(1), in an empty folder of its own, one command after another, with the
# converter built here first on PATH and standard input empty. A command that fails is named,
# with what it printed, and so is one of the README's that writes on standard error (a pipe's
# first command not found, say); in the man page, whose blocks are transcripts ("$ " before a
# command, then what it prints on both streams), a command that prints otherwise than shown. A block of the
# README that runs the converter and is not marked is named as well, so that no example goes
# unchecked.
# Usage: check-readme-examples.sh SOURCE_DIR VAROMEL_CONVERT
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/blocks"
if [ ! -f "$2" ] || [ ! -x "$2" ]; then
    echo "no converter at $2"
    exit 1
fi
case $2 in
/*) ln -s "$2" "$work/bin/varomel-convert" ;;
*) ln -s "$PWD/$2" "$work/bin/varomel-convert" ;;
esac
PATH=$work/bin:$PATH
export PATH
status=0

# The README's marked blocks, one command a line (continued lines joined), each in a file named
# by the line of its fence; the sh blocks that run the converter unmarked are said.
awk -v blocks="$work/blocks" '
    function runsTheConverter(line) {
        return line ~ /(^|[|;&(]|[[:space:]]do|[[:space:]]then)[[:space:]]*varomel-convert([[:space:]]|$)/
    }
    /^```/ {
        if (fenced) {
            fenced = 0
            next
        }
        fenced = 1
        info = substr($0, 4)
        marked = info ~ /^sh[[:space:]]+example[[:space:]]*$/
        shell = info ~ /^sh([[:space:]]|$)/
        file = blocks "/readme." NR
        if (marked)
            printf "" > file
        next
    }
    fenced && marked {
        line = line $0
        if (sub(/\\$/, "", line))
            next
        if (line ~ /[^[:space:]]/)
            print "$ " line > file
        line = ""
        next
    }
    fenced && shell && runsTheConverter($0) {
        print "README.md, line " NR ": an example that is not checked (fence it as ```sh example): " $0
        unmarked = 1
    }
    END { exit unmarked }
' "$source/README.md" || status=1

# The man page's examples, the escapes of its commands undone; an escape not known here is said.
awk -v blocks="$work/blocks" '
    function unescaped(text, out, at, rest) {
        out = ""
        while ((at = index(text, "\\")) > 0) {
            out = out substr(text, 1, at - 1)
            rest = substr(text, at + 1)
            if (rest ~ /^e/) {
                out = out "\\"
                text = substr(rest, 2)
            } else if (rest ~ /^-/) {
                out = out "-"
                text = substr(rest, 2)
            } else if (rest ~ /^&/) {
                text = substr(rest, 2)
            } else if (rest ~ /^\(aq/) {
                out = out "\047"
                text = substr(rest, 4)
            } else if (rest ~ /^\(dq/) {
                out = out "\""
                text = substr(rest, 4)
            } else {
                print "varomel-convert.1.in, line " NR ": an escape the check cannot read: \\" substr(rest, 1, 3)
                unknown = 1
                out = out "\\"
                text = rest
            }
        }
        return out text
    }
    /^\.SH/ {
        examples = $0 ~ /^\.SH "?EXAMPLES"?[[:space:]]*$/
        next
    }
    examples && /^\.EX/ {
        shown = 1
        file = blocks "/man." NR
        printf "" > file
        next
    }
    shown && /^\.EE/ {
        shown = 0
        next
    }
    shown && !/^[.\047]/ { print unescaped($0) > file }
    END { exit unknown }
' "$source/man/varomel-convert.1.in" || status=1

# Runs the commands of one block in a folder of its own; where the block is a transcript, what
# each prints (standard output and error together, blanks at the ends of lines aside) must be
# what follows it.
command=""
finish() {
    [ -n "$command" ] || return 0
    code=0
    if [ "$transcript" = yes ]; then
        (cd "$folder" && sh -c "$command") </dev/null >"$work/got" 2>&1 || code=$?
        : >"$work/errors"
    else
        (cd "$folder" && sh -c "$command") </dev/null >"$work/got" 2>"$work/errors" || code=$?
    fi
    if [ "$code" -ne 0 ]; then
        printf '%s\n' "$where: \`$command\` failed with status $code:"
        sed 's/^/    /' "$work/got" "$work/errors"
        status=1
    elif [ -s "$work/errors" ]; then
        # Where a pipe's first command fails, the last one's status may still be 0.
        printf '%s\n' "$where: \`$command\` wrote on standard error:"
        sed 's/^/    /' "$work/errors"
        status=1
    elif [ "$transcript" = yes ]; then
        sed 's/[[:space:]]*$//' "$work/got" >"$work/printed"
        sed 's/[[:space:]]*$//' "$work/shown" >"$work/expected"
        if ! diff -u "$work/expected" "$work/printed" >"$work/difference"; then
            printf '%s\n' "$where: \`$command\` prints otherwise than shown:"
            sed 's/^/    /' "$work/difference"
            status=1
        fi
    fi
    command=""
}
readmeBlocks=0
manBlocks=0
for block in "$work"/blocks/*; do
    [ -e "$block" ] || continue
    case ${block##*/} in
    readme.*)
        where="README.md, the example at line ${block##*.}"
        transcript=no
        readmeBlocks=$((readmeBlocks + 1))
        ;;
    man.*)
        where="varomel-convert(1), the example at line ${block##*.} of varomel-convert.1.in"
        transcript=yes
        manBlocks=$((manBlocks + 1))
        ;;
    esac
    folder=$(mktemp -d "$work/run.XXXXXX")
    while IFS= read -r line <&3; do
        case $line in
        '$ '*)
            finish
            command=${line#'$ '}
            : >"$work/shown"
            ;;
        *) printf '%s\n' "$line" >>"$work/shown" ;;
        esac
    done 3<"$block"
    finish
done
if [ "$readmeBlocks" -eq 0 ] || [ "$manBlocks" -eq 0 ]; then
    echo "examples found: $readmeBlocks in README.md (\`\`\`sh example), $manBlocks in" \
        "varomel-convert(1) (.EX in EXAMPLES); each must have some"
    status=1
fi
[ "$status" -ne 0 ] ||
    echo "examples: $readmeBlocks of README.md and $manBlocks of varomel-convert(1) run as written"
exit "$status"
