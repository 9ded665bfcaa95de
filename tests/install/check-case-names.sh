#!/bin/sh
# Every case of a table prints as its name where GoogleTest shows its parameter (a failure's
# "GetParam() = ...", the list of tests), not as a dump of its bytes: each program's tests are
# listed, and a parameter that prints as bytes fails, named with its test.
# Usage: check-case-names.sh PROGRAM...
set -eu
status=0
for program in "$@"; do
    dumps=$("$program" --gtest_list_tests |
        awk '/^[^ ]/ { suite = $1 } / # GetParam\(\) = [0-9]+-byte object / { print "  " suite $1 }')
    if [ -n "$dumps" ]; then
        echo "${program##*/}: cases that print as bytes, not as their names:"
        echo "$dumps"
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "case names: every case of $# programs prints as its name"
exit "$status"
