#!/bin/sh
# Builds the Debian packages from the source twice, in two clean copies, as a packager does
# (dpkg-buildpackage -us -uc -b, without the tests, which the suite runs itself), and checks them: the same bytes both times, what each holds,
# lintian with its pedantic tags, the converter installed alone in a fresh root, where it pulls
# in nothing but the C and C++ libraries, and the README's example converted with the packaged
# converter.
# Usage: check-package.sh SOURCE_DIR VERSION
set -eu
source=$(realpath "$1")
version=$2
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
# A fresh root that debootstrap left half made may still have /proc or /sys mounted in it.
trap 'for m in proc sys dev/pts dev; do umount -l "$work/fresh/$m" 2>/dev/null || true; done;
      rm -rf --one-file-system "$work"' EXIT

[ "$(dpkg-parsechangelog -l "$source/debian/changelog" -SVersion)" = "$version" ] || {
    echo "debian/changelog is not at version $version"
    exit 1
}
(cd "$source" && dpkg-checkbuilddeps)

# The files of the source, as a clean checkout has them: with the time of the checkout, so that
# the two copies' files differ in time, as two checkouts' do.
copy_source() {
    mkdir -p "$1"
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$source" && git ls-files -z --cached --others --exclude-standard) |
            (cd "$source" && tar --null -T - -cf -) | tar -xmf - -C "$1"
    else
        (cd "$source" && tar --exclude=./build --exclude=./obj-* -cf - .) | tar -xmf - -C "$1"
    fi
}

# The second copy's files are a year older than the changelog's entry, as in a checkout made
# before the release was dated: the packages must not depend on that either.
released=$(dpkg-parsechangelog -l "$source/debian/changelog" -STimestamp)
for build in first second; do
    copy_source "$work/$build/varomel"
    if [ "$build" = second ]; then
        find "$work/$build/varomel" -exec touch --no-dereference --date=@$((released - 31536000)) {} +
    fi
    if ! (cd "$work/$build/varomel" &&
        DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" dpkg-buildpackage -us -uc -b -Pnocheck) \
        >"$work/$build.log" 2>&1; then
        tail -40 "$work/$build.log"
        exit 1
    fi
done
out=$work/first
for package in varomel varomel-convert; do
    deb=$(ls "$out/${package}_${version}"_*.deb)
    cmp "$deb" "$work/second/$(basename "$deb")" ||
        { echo "two builds of $package differ"; exit 1; }
done
gui=$(ls "$out"/varomel_"$version"_*.deb)
convert=$(ls "$out"/varomel-convert_"$version"_*.deb)

# What each package holds: together, what an installation holds; the converter, its own files.
contents() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' |
        grep -v '^share/doc/' | LC_ALL=C sort
}
{ contents "$gui"; contents "$convert"; } | LC_ALL=C sort >"$work/contents"
LC_ALL=C sort "$here/expected-files.txt" | diff -u - "$work/contents"
printf '%s\n' bin/varomel-convert share/bash-completion/completions/varomel-convert \
    share/fish/vendor_completions.d/varomel-convert.fish share/man/man1/varomel-convert.1.gz \
    share/zsh/vendor-completions/_varomel-convert | diff -u - "$(contents "$convert" >"$work/c"; echo "$work/c")"
# Each package stands on its own: its copyright, its README, and a converter that any
# architecture's scripts may call.
for deb in "$gui" "$convert"; do
    for doc in copyright README.md; do
        dpkg-deb -c "$deb" | grep -Eq "usr/share/doc/$(dpkg-deb -f "$deb" Package)/$doc(\.gz)?\$" ||
            { echo "$(basename "$deb") has no $doc"; exit 1; }
    done
done
[ "$(dpkg-deb -f "$convert" Multi-Arch)" = foreign ] || { echo "varomel-convert is not Multi-Arch: foreign"; exit 1; }
dpkg-deb -f "$gui" Depends | grep -q libqt6widgets6
# The converter needs the C and C++ libraries and nothing else, down to the ELF's own list.
lean='^(libc6|libgcc-s1|libstdc\+\+6)$'
dpkg-deb -f "$convert" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep . >"$work/depends"
if grep -Ev "$lean" "$work/depends"; then
    echo "varomel-convert depends on more than the C and C++ libraries"
    exit 1
fi
mkdir "$work/lean"
dpkg-deb -x "$convert" "$work/lean"
readelf -d "$work/lean/usr/bin/varomel-convert" | awk '/\(NEEDED\)/ { print $NF }' >"$work/needed"
if grep -Ev '^\[(libc|libm|libgcc_s|libstdc\+\+)\.so\.[0-9]+\]$' "$work/needed"; then
    echo "varomel-convert links more than libc, libm, libgcc_s and libstdc++"
    exit 1
fi
dpkg-deb -f "$gui" Recommends | grep -q fonts-liberation2

# The source package too, as it would be uploaded: no tag at all, and no override.
if ! { (cd "$work/first/varomel" && dpkg-buildpackage -S -us -uc -d) >"$work/source.log" 2>&1 &&
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
        "$work/first/varomel_${version}.dsc" >"$work/lintian-source" 2>&1 &&
    ! grep -v '^running with root' "$work/lintian-source" | grep -q .; }; then
    tail -20 "$work/source.log"
    cat "$work/lintian-source"
    exit 1
fi
[ ! -e "$source/debian/source/lintian-overrides" ] || { echo "lintian overrides are kept"; exit 1; }

# Debian's checks, pedantic ones included: nothing but what an override explains.
if ! lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
    "$out"/varomel_"$version"_*.changes >"$work/lintian" 2>&1; then
    cat "$work/lintian"
    exit 1
fi

# The converter alone in a fresh root: a minimal Debian of this release (debootstrap, from the
# host's own package sources), into which apt installs the package; what it pulls in must be
# no more than the C and C++ libraries, and the installed converter converts the example. Where no fresh root can be
# made, apt resolves the dependencies against an empty installation instead.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
    awk -v suite="$suite" '$2 == suite { print $1; exit }')
root=$work/fresh
if [ "$(id -u)" -eq 0 ] && command -v debootstrap >/dev/null && [ -n "$mirror" ] &&
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap" 2>&1; then
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$convert" "$root/tmp/"
    chroot "$root" dpkg-query -W -f='${Package}\n' | LC_ALL=C sort >"$work/before"
    if ! { chroot "$root" apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q \
            --no-install-recommends "/tmp/$(basename "$convert")"; } >"$work/apt" 2>&1; then
        cat "$work/apt"
        exit 1
    fi
    chroot "$root" dpkg-query -W -f='${Package}\n' | LC_ALL=C sort | comm -13 "$work/before" - \
        >"$work/pulled"
    printf '0120\n21\n' >"$root/tmp/in.txt"
    chroot "$root" sh -c 'cd /tmp && varomel-convert in.txt >/dev/null'
    printf 'X\n010\n011\n101\n110\n100\n' | cmp - "$root/tmp/Varomel.txt"
    where="installed in a fresh $suite root"
else
    echo "(no fresh root could be made: apt resolves against an empty installation)"
    : >"$work/status"
    apt-get install -s -q -o Dir::State::status="$work/status" -o Debug::NoLocking=1 \
        --no-install-recommends "$convert" >"$work/apt" 2>&1 || { cat "$work/apt"; exit 1; }
    awk '/^Inst/ { print $2 }' "$work/apt" >"$work/pulled"
    where="resolved against an empty installation"
fi
grep -qx varomel-convert "$work/pulled" || { echo "apt installed no varomel-convert"; cat "$work/apt"; exit 1; }
# Against an empty installation the C and C++ libraries bring their own base package too.
if grep -Ev '^(varomel-convert|gcc-[0-9]+-base)$' "$work/pulled" | grep -Ev "$lean"; then
    echo "varomel-convert pulls in more than the C and C++ libraries"
    exit 1
fi

mkdir "$work/root" "$work/run"
dpkg-deb -x "$convert" "$work/root"
printf '0120\n21\n' >"$work/run/in.txt"
(cd "$work/run" && "$work/root/usr/bin/varomel-convert" in.txt >/dev/null)
printf 'X\n010\n011\n101\n110\n100\n' | cmp - "$work/run/Varomel.txt"
echo "package: all checks passed (varomel-convert $where: $(wc -l <"$work/pulled") packages," \
    "$(tr '\n' ' ' <"$work/pulled"))"
echo "varomel depends on: $(dpkg-deb -f "$gui" Depends)"
echo "varomel-convert depends on: $(dpkg-deb -f "$convert" Depends)"
