#!/bin/sh
# The version and the date of the changelog's newest entry reach the metainfo, both man pages
# and both programs' --version, whatever the day: a copy of the source is configured with an
# entry of each date given and its files checked. Usage: check-changelog-dates.sh SOURCE_DIR
set -eu
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
check() { # DATE_IN_CHANGELOG ISO_DATE MONTH_YEAR
    copy=$top/source
    rm -rf "$copy" "$top/build"
    mkdir "$copy"
    (cd "$1" && tar --exclude=./build --exclude=./.git -cf - .) | (cd "$copy" && tar -xf -)
    sed -i "0,/^varomel (.*)/s//varomel (9.8.7)/; 0,/^ -- \(.*\)  .*$/s//\ -- \1  $2 12:00:00 +0000/" \
        "$copy/debian/changelog"
    cmake -S "$copy" -B "$top/build" -G Ninja >"$top/configure.log" 2>&1 ||
        { cat "$top/configure.log"; exit 1; }
    cmake --build "$top/build" --target varomel varomel-convert >"$top/build.log" 2>&1 ||
        { tail -20 "$top/build.log"; exit 1; }
    metainfo=$(find "$top/build" -name '*.metainfo.xml' | head -n 1)
    grep -q "<release version=\"9.8.7\" date=\"$3\"/>" "$metainfo" ||
        { echo "$2: the metainfo says: $(grep '<release' "$metainfo")"; exit 1; }
    for page in varomel varomel-convert; do
        man=$(find "$top/build" -name "$page.1" | head -n 1)
        head -n 1 "$man" | grep -q "\"$4\" \"Varomel 9.8.7\"" ||
            { echo "$2: $page.1 says: $(head -n 1 "$man")"; exit 1; }
    done
    "$top/build/apps/varomel-convert" --version | head -n 1 | grep -q '9\.8\.7' ||
        { echo "$2: varomel-convert --version says another version"; exit 1; }
    QT_QPA_PLATFORM=offscreen "$top/build/apps/varomel/varomel" --version | head -n 1 | grep -q '9\.8\.7' ||
        { echo "$2: varomel --version says another version"; exit 1; }
    echo "$2: $3, $4"
}
check "$1" "Tue, 02 Jul 2030" 2030-07-02 "July 2030"
check "$1" "Sat, 30 Nov 2030" 2030-11-30 "November 2030"
