#!/bin/sh
# Installs the build into a temporary prefix and checks what lands where: the file list, the
# desktop entry and the metainfo through their validators, the man pages, the one version.
# Usage: check-install.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
here=$(dirname "$(realpath "$0")")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$prefix.list"
LC_ALL=C sort "$here/expected-files.txt" | diff -u - "$prefix.list"
rm -f "$prefix.list"

entry="$prefix/share/applications/org.varomel.Varomel.desktop"
desktop-file-validate "$entry"
# File managers offer it for text files, and hand it the file.
grep -qx 'MimeType=text/plain;' "$entry"
grep -qx 'Exec=varomel %f' "$entry"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/org.varomel.Varomel.metainfo.xml"
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
file "$prefix/share/icons/hicolor/48x48/apps/org.varomel.Varomel.png" | grep -q "48 x 48"

# One version everywhere.
[ "$("$prefix/bin/varomel-convert" --version | head -1)" = "varomel-convert (Varomel) $version" ]
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/varomel" --version | head -1)" = "varomel (Varomel) $version" ]
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.varomel.Varomel.metainfo.xml"
zcat "$prefix/share/man/man1/varomel-convert.1.gz" | grep -q "Varomel $version"
zcat "$prefix/share/doc/varomel/changelog.gz" | head -1 | grep -q "^varomel ($version)"
echo "install: all checks passed"
