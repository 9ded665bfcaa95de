#!/bin/sh
# The options that --help lists and the ones the man page describes are the same, for both
# programs, so that neither can drift from the other.
# Usage: check-man-options.sh BUILD_DIR
set -eu
build=$1
status=0
for program in varomel-convert varomel; do
    binary=$(find "$build/apps" -type f -name "$program" -perm -u+x | head -1)
    page=$(find "$build/generated" -name "$program.1" | head -1)
    # "-o, --output" as both show it, and the long options that have no letter.
    env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --help |
        sed -n 's/^  \(-[A-Za-z]\), \(--[a-z][a-z0-9-]*\).*/\1, \2/p; s/^      \(--[a-z][a-z0-9-]*\).*/\1/p' |
        LC_ALL=C sort >help.$$
    MANWIDTH=200 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null |
        sed -n '/^OPTIONS/,/^[A-Z]/p' | sed 's/\xe2\x80\x90/-/g' |
        sed -n 's/^ *\(-[A-Za-z]\), \(--[a-z][a-z0-9-]*\).*/\1, \2/p; s/^       \(--[a-z][a-z0-9-]*\)\(=[A-Z]*\)\{0,1\} *$/\1/p' |
        LC_ALL=C sort >man.$$
    if ! diff -u help.$$ man.$$ >diff.$$ || [ ! -s help.$$ ]; then
        echo "$program: --help and the man page list different options:"
        cat diff.$$
        status=1
    fi
    rm -f help.$$ man.$$ diff.$$
done
[ "$status" -eq 0 ] && echo "man pages: the options of --help"
exit "$status"
