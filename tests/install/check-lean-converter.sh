#!/bin/sh
# Builds the converter alone, as a packager of it would, where Qt cannot be found at all, and
# checks that it links nothing but the C and C++ libraries and converts the README's example.
# Usage: check-lean-converter.sh SOURCE_DIR
set -eu
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$1" -B "$build" -G Ninja -DVAROMEL_BUILD_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target varomel-convert >"$build/build.log" 2>&1 ||
    { tail -30 "$build/build.log"; exit 1; }
program=$build/apps/varomel-convert
readelf -d "$program" | awk '/\(NEEDED\)/ { print $NF }' >"$build/needed"
if grep -Ev '^\[(libc|libm|libgcc_s|libstdc\+\+)\.so\.[0-9]+\]$' "$build/needed"; then
    echo "varomel-convert links more than libc, libm, libgcc_s and libstdc++"
    exit 1
fi
mkdir "$build/run"
printf '0120\n21\n' >"$build/run/in.txt"
(cd "$build/run" && "$program" in.txt >/dev/null)
printf 'X\n010\n011\n101\n110\n100\n' | cmp - "$build/run/Varomel.txt"
echo "lean converter: built without Qt, links $(tr '\n' ' ' <"$build/needed")"
