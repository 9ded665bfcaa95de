#!/bin/sh
# Every option that the converter's --help lists is known to each of its completions (bash, zsh
# and fish), so that none of them drifts from the program: a long option by its name, a short
# one by its letter, as each shell's file spells them.
# Usage: check-completion-options.sh VAROMEL_CONVERT SOURCE_DIR
set -eu
binary=$1
data=$2/data
status=0
options=$("$binary" --help |
    sed -n 's/^  -\([A-Za-z]\), --\([a-z][a-z0-9-]*\).*/\1 \2/p; s/^      --\([a-z][a-z0-9-]*\).*/- \1/p')
[ -n "$options" ] || { echo "--help lists no options"; exit 1; }
for file in "$data/bash-completion/varomel-convert" "$data/zsh-completion/_varomel-convert" \
    "$data/fish-completion/varomel-convert.fish"; do
    echo "$options" | while read -r letter long; do
        # bash and zsh write "--long" and "-l"; fish writes "-l long" and "-s l".
        grep -Eq -- "(--|-l )$long([^a-z0-9-]|$)" "$file" ||
            { echo "$file: no --$long"; exit 1; }
        [ "$letter" = - ] || grep -Eq -- "(^|[^a-z-])-$letter([^a-zA-Z0-9-]|$)|-s $letter( |$)" "$file" ||
            { echo "$file: no -$letter"; exit 1; }
    done || status=1
done
[ "$status" -eq 0 ] && echo "completions: the options of --help"
exit "$status"
