#!/bin/sh
# Completes the converter's lines in fish, which finds the completion by the command's name in
# the folder put first in fish_complete_path, and checks what it offers: every option with its
# description, folders for -t, any file for -o and --files0-from, nothing for a suffix, text
# files (and folders to reach them) for FILE.
# Usage: check-fish-completion.sh COMPLETION_DIR
set -eu
command -v fish >/dev/null 2>&1 || { echo "fish is not installed"; exit 77; }
completions=$(realpath "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fish keeps its variables and history below these, not in the user's home.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
# fish loads a command's completion only for a command that it finds.
mkdir "$work/bin" "$work/files"
printf '#!/bin/sh\n' >"$work/bin/varomel-convert"
chmod +x "$work/bin/varomel-convert"
PATH="$work/bin:$PATH"
cd "$work/files"
touch in.txt notes.txt image.png "with blank.txt" UPPER.TXT list
mkdir folder
touch folder/inner.txt folder/inner.png

# complete LINE: what fish offers for the last word of LINE, one "WORD<tab>DESCRIPTION" a line.
complete_line() {
    # shellcheck disable=SC2016
    fish --no-config -c 'set -p fish_complete_path $argv[1]; complete -C $argv[2]' \
        "$completions" "$1"
}

# expect LINE WORD...: what LINE offers, without the descriptions, is exactly WORD..., sorted.
expect() {
    typed=$1
    shift
    got=$(complete_line "$typed" | cut -f1 | LC_ALL=C sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | grep . | LC_ALL=C sort | tr '\n' ' ' || true)
    if [ "$got" != "$want" ]; then
        echo "completing '$typed': got '$got', want '$want'"
        exit 1
    fi
}

short="-o -t -S -i -z -k -u -q -v -h -V"
long="--output --target-directory --suffix --files0-from --strict --info --zero --check --parents
    --keep-date --update --quiet --verbose --help --version"
# shellcheck disable=SC2086
expect "varomel-convert -" $short $long
# shellcheck disable=SC2086
expect "varomel-convert --" $long
expect "varomel-convert --q" --quiet
expect "varomel-convert --ke" --keep-date
# Each option says what it does.
complete_line "varomel-convert -" | while IFS= read -r entry; do
    case $entry in
        -*"	"?*) ;;
        *) echo "'$entry' has no description"; exit 1 ;;
    esac
done
# FILE: text files in either case, and folders to reach them; the same after options.
expect "varomel-convert " folder/ in.txt notes.txt "with blank.txt" UPPER.TXT
expect "varomel-convert -q -v " folder/ in.txt notes.txt "with blank.txt" UPPER.TXT
expect "varomel-convert i" in.txt
expect "varomel-convert --check -u -k folder/" folder/inner.txt
# Any file or folder for the output and for the list of names, in each form.
all="folder/ image.png in.txt list notes.txt UPPER.TXT"
# shellcheck disable=SC2086
expect "varomel-convert -o " $all "with blank.txt"
# shellcheck disable=SC2086
expect "varomel-convert --output " $all "with blank.txt"
expect "varomel-convert --output=" --output=folder/ --output=image.png --output=in.txt \
    --output=list --output=notes.txt --output=UPPER.TXT "--output=with blank.txt"
expect "varomel-convert -q --output=im" --output=image.png
expect "varomel-convert -qo im" image.png
# shellcheck disable=SC2086
expect "varomel-convert --files0-from " $all "with blank.txt"
expect "varomel-convert --files0-from=l" --files0-from=list
# Folders alone for -t, in each form, and nothing for a suffix.
expect "varomel-convert -t " folder/
expect "varomel-convert --target-directory " folder/
expect "varomel-convert --target-directory=" --target-directory=folder/
expect "varomel-convert -S "
expect "varomel-convert --suffix="
expect "varomel-convert --suffix "
# -o goes with neither -t nor --suffix.
expect "varomel-convert -o out.txt --t"
expect "varomel-convert -o out.txt --su"
expect "varomel-convert -t folder --ou"
expect "varomel-convert -S .codes --ou"
expect "varomel-convert --ou" --output
expect "varomel-convert -t folder --su" --suffix
echo "fish completion: all checks passed"
