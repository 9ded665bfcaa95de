#!/bin/sh
# Builds the core's tests (the conversion, the runtime layer and the converter as a process)
# where Qt cannot be found at all, checks that no test program of that build loads Qt, and runs
# them. Usage: check-core-tests.sh SOURCE_DIR
set -eu
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
# Optimised, as the suite's own build is: unoptimised, the tests that read thousands of generated
# inputs take over ten times as long (ItemRead's property), on two cores near the time limit.
cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVAROMEL_BUILD_GUI=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DVAROMEL_BUILD_TESTS=ON >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" >"$build/build.log" 2>&1 || { tail -30 "$build/build.log"; exit 1; }
programs=$(find "$build/tests" -maxdepth 1 -type f -name '*_tests' -perm -u+x)
[ -n "$programs" ] || { echo "no test program was built"; exit 1; }
for program in $programs; do
    if readelf -d "$program" | grep -q 'NEEDED.*libQt'; then
        echo "$program loads Qt"
        exit 1
    fi
done
# The checks of builds and installations are this build's parent's.
cd "$build" && ctest -j "$(nproc)" -E '^(build|install)\.' --output-on-failure >"$build/test.log" 2>&1 ||
    { tail -n 150 "$build/test.log"; exit 1; }
echo "core tests without Qt: $(echo "$programs" | wc -l) programs; $(grep 'tests passed' "$build/test.log")"
