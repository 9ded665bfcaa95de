#!/bin/sh
# Configures the source as a packager would, with no preset, and checks that the compile
# commands carry neither -Werror nor the project's hardening flags.
# Usage: check-plain-configure.sh SOURCE_DIR
set -eu
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$1" -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
commands="$build/compile_commands.json"
grep -q '"command"' "$commands"
if grep -q -e '-Werror' -e '_FORTIFY_SOURCE' -e '-fstack-protector-strong' "$commands"; then
    echo "a plain configure took the project's own build policy"
    exit 1
fi
echo "plain configure: no warnings as errors, no hardening of ours"
