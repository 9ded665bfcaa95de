#!/bin/sh
# Builds the Debian package from the build tree, inspects it, unpacks it into a fresh root and
# converts the README's example with the packaged varomel-convert.
# Usage: check-package.sh BUILD_DIR VERSION
set -eu
build=$(realpath "$1")
version=$2
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
package=$(ls "$work"/out/varomel_"$version"_*.deb)

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = varomel ]
[ "$(field Version)" = "$version" ]
field Maintainer | grep -q .
field Depends | grep -q "libqt6widgets6"
field Depends | grep -q "libc6"

dpkg-deb -c "$package" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort \
    > "$work/contents"
LC_ALL=C sort "$here/expected-files.txt" | diff -u - "$work/contents"

mkdir "$work/root" "$work/run"
dpkg-deb -x "$package" "$work/root"
printf '0120\n21\n' > "$work/run/in.txt"
(cd "$work/run" && "$work/root/usr/bin/varomel-convert" in.txt >/dev/null)
printf 'X\n010\n011\n101\n110\n100\n' | cmp - "$work/run/Varomel.txt"

# Debian's own checks, where lintian is installed.
if command -v lintian >/dev/null; then
    if ! lintian --fail-on error,warning "$package" >"$work/lintian" 2>&1; then
        cat "$work/lintian"
        exit 1
    fi
fi
echo "package: all checks passed ($(basename "$package"))"
