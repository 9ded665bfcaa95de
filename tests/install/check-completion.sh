#!/bin/bash
# Sources the completions as bash-completion does and completes both programs' options, the
# output's argument and the FILE operand. Usage: check-completion.sh COMPLETION_DIR
set -eu
completions=$1
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed"; exit 77; }
# shellcheck disable=SC1090
. "$framework"
for program in varomel-convert varomel; do
    # shellcheck disable=SC1090
    . "$completions/$program"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch in.txt notes.txt image.png "with blank.txt"
mkdir folder

# complete WORDS...: what the programs' completion offers for the last word, sorted.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    # As typed: bash makes "=" a word of its own, with no blanks around it on the line.
    COMP_LINE="$*"
    COMP_LINE=${COMP_LINE// = /=}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local function
    function=$(complete -p "$1" | sed 's/.*-F \([^ ]*\) .*/\1/')
    # compopt speaks only inside a real completion.
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    if [ "$got" != "$want" ]; then
        echo "completing '$*': got '$got', want '$want'"
        exit 1
    fi
}

expect "--check --files0-from= --help --info --keep-date --output= --parents --quiet --strict --suffix= --target-directory= --update --verbose --version --zero " varomel-convert --
expect "--quiet " varomel-convert --q
expect "--check --files0-from= --help --info --keep-date --output= --parents --quiet --strict --suffix= --target-directory= --update --verbose --version --zero -S -V -h -i -k -o -q -t -u -v -z " varomel-convert -
expect "--parents " varomel-convert -t out --pa
expect "folder in.txt notes.txt with blank.txt " varomel-convert ""
expect "in.txt " varomel-convert -q i
# Any file or folder may be the output, as for sort -o: written as bash splits the words.
expect "folder image.png in.txt notes.txt with blank.txt " varomel-convert -o ""
expect "folder image.png in.txt notes.txt with blank.txt " varomel-convert --output = ""
expect "image.png " varomel-convert -q --output = im
# Folders only for -t, any file for the list of names, nothing to offer for a suffix.
expect "folder " varomel-convert -t ""
expect "folder " varomel-convert --target-directory = ""
expect "folder image.png in.txt notes.txt with blank.txt " varomel-convert --files0-from = ""
expect " " varomel-convert -S ""
expect "--help --version " varomel --
expect "folder in.txt notes.txt with blank.txt " varomel ""
echo "completion: all checks passed"
