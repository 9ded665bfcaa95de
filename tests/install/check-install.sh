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
metainfo="$prefix/share/metainfo/org.varomel.Varomel.metainfo.xml"
appstreamcli validate --pedantic --no-net --explain "$metainfo"
appstream-util validate-relax --nonet "$metainfo"
# No address that is not real: no placeholders.
if grep -n 'example\.' "$metainfo" "$entry"; then
    exit 1
fi
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
# The theme's icons: square, on a transparent ground (the corners show through), and an SVG of
# paths alone, which draws no text with fonts that may be missing.
icons="$prefix/share/icons/hicolor"
for size in 16 24 32 48 64 128 256; do
    png="$icons/${size}x${size}/apps/org.varomel.Varomel.png"
    file "$png" | grep -q "$size x $size, 8-bit/color RGBA"
    [ "$(convert "$png" -format '%[fx:p{0,0}.a]' info:)" = 0 ]
done
svg="$icons/scalable/apps/org.varomel.Varomel.svg"
if grep -nE '<(text|tspan|image)|font-family' "$svg"; then
    exit 1
fi
grep -q 'viewBox="0 0 256 256"' "$svg"

# One version everywhere.
[ "$("$prefix/bin/varomel-convert" --version | head -1)" = "varomel-convert (Varomel) $version" ]
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/varomel" --version | head -1)" = "varomel (Varomel) $version" ]
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.varomel.Varomel.metainfo.xml"
zcat "$prefix/share/man/man1/varomel-convert.1.gz" | grep -q "Varomel $version"
echo "install: all checks passed"
