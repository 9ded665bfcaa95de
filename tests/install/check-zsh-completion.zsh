#!/usr/bin/zsh -f
# Completes the converter's lines in an interactive zsh on a pseudo-terminal, with compinit and
# the completion's folder first in fpath, as a user's TAB does, and checks the matches offered:
# every option with its description, folders for -t, any file for -o and --files0-from, nothing
# for a suffix, text files (and folders to reach them) for FILE.
# Usage: check-zsh-completion.zsh COMPLETION_DIR
emulate -R zsh
setopt err_exit no_unset pipe_fail
zmodload zsh/zpty || { print "zsh has no zpty module"; exit 77 }
completions=${1:a}

work=$(mktemp -d)
trap 'zpty -d completer 2>/dev/null; rm -rf -- $work' EXIT
mkdir $work/files
cd -- $work/files
touch in.txt notes.txt image.png 'with blank.txt' UPPER.TXT list
mkdir folder
touch folder/inner.txt folder/inner.png

# What the shell on the terminal reads first: the completion system with no dump file and no
# listing (a listing longer than the terminal would ask before it is shown), and, around the
# builtin compadd, a print of each match that the call offers for the word, with its
# description. TAB completes the word, prints an end line and empties the line for the next.
cat >$work/setup.zsh <<EOF
PS1= PS2= RPS1= COLUMNS=200 LINES=100
unsetopt auto_list auto_menu list_ambiguous beep
fpath=(${(q)completions} \$fpath)
autoload -Uz compinit && compinit -u -D
# Each option with its own description, not grouped with the other options of that description.
zstyle ':completion:*' list-grouped false
compadd() {
    local -a words=("\${@[1,(i)(-|--)]}")
    # The calls that only test words against the line give their answer to the caller.
    if (( \${words[(I)-[OAD]*]} )); then
        builtin compadd "\$@"
        return
    fi
    local -a offered descriptions
    local index=\${words[(i)-d]}
    (( index < \$#words )) && descriptions=("\${(@P)words[index + 1]}")
    builtin compadd -A offered -D descriptions "\$@"
    local i
    for (( i = 1; i <= \$#offered; i++ )); do
        print -r -- "offered:\${offered[i]}"\$'\\t'"\${descriptions[i]-}"
    done
    builtin compadd "\$@"
}
list-matches() {
    zle -I
    zle complete-word
    print -r -- "offered-end"
    BUFFER=
}
zle -N list-matches
bindkey '^I' list-matches
print -r -- "ready"
EOF

zpty completer 'zsh -f -i'
zpty -w completer "source ${(q)work}/setup.zsh"
line=
while [[ ${${line%$'\n'}%$'\r'} != ready ]]; do
    zpty -r completer line
done

# matches LINE: the words offered for the last word of LINE, sorted, each with its description
# after a tab, in $offered.
typeset -a offered
matches() {
    offered=()
    zpty -w -n completer "$1"$'\t'
    local line
    while zpty -r completer line; do
        line=${${line%$'\n'}%$'\r'}
        [[ $line == *offered-end* ]] && break
        # A file's name comes quoted, as it would be inserted.
        [[ $line == *offered:* ]] && line=${line#*offered:} &&
            offered+=("${(Q)line%%$'\t'*}"$'\t'"${line#*$'\t'}")
    done
    offered=("${(@ou)offered}")
}

# expect LINE WORD...: what LINE offers, without the descriptions, is exactly WORD...
expect() {
    local typed=$1
    shift
    matches "$typed"
    local got="${(j: :)${offered[@]%%$'\t'*}}" want="${(j: :)${(@ou)@}}"
    if [[ $got != "$want" ]]; then
        print -r -- "completing '$typed': got '$got', want '$want'"
        exit 1
    fi
}

option_words=(-o --output -t --target-directory -S --suffix --files0-from --strict -i --info
    -z --zero --check --parents -k --keep-date -u --update -q --quiet -v --verbose -h --help
    -V --version)
expect 'varomel-convert -' ${option_words}
expect 'varomel-convert --' ${(M)option_words:#--*}
expect 'varomel-convert --q' --quiet
expect 'varomel-convert --ke' --keep-date
# Each option says what it does.
matches 'varomel-convert -'
for entry in $offered; do
    [[ $entry == *$'\t'*' -- '?* ]] ||
        { print -r -- "'${entry%%$'\t'*}' has no description"; exit 1 }
done
# FILE: text files in either case, and folders to reach them; the same after options.
text=(folder in.txt notes.txt 'with blank.txt' UPPER.TXT)
expect 'varomel-convert ' $text
expect 'varomel-convert -q -v ' $text
expect 'varomel-convert i' in.txt
expect 'varomel-convert --check -u -k folder/' inner.txt
# Any file or folder for the output and for the list of names, in either form.
all=(folder image.png in.txt list notes.txt 'with blank.txt' UPPER.TXT)
expect 'varomel-convert -o ' $all
expect 'varomel-convert --output=' $all
expect 'varomel-convert --output ' $all
expect 'varomel-convert -q --output=im' image.png
expect 'varomel-convert --files0-from=' $all
expect 'varomel-convert --files0-from ' $all
# Folders alone for -t, in each form, and nothing for a suffix.
expect 'varomel-convert -t ' folder
expect 'varomel-convert --target-directory=' folder
expect 'varomel-convert --target-directory ' folder
expect 'varomel-convert -S '
expect 'varomel-convert --suffix='
# What cannot go together is not offered: after --help nothing, after -o neither -t nor
# --suffix, no FILE beside --files0-from.
expect 'varomel-convert --help -'
expect 'varomel-convert -V -'
expect 'varomel-convert -o out.txt --t'
expect 'varomel-convert -o out.txt --su'
expect 'varomel-convert -t folder --su' --suffix
expect 'varomel-convert -t folder --ou'
expect 'varomel-convert -S .codes --ou'
expect 'varomel-convert --ou' --output
expect 'varomel-convert --files0-from=list i'
expect 'varomel-convert in.txt --fi'
expect 'varomel-convert --fi' --files0-from
print "zsh completion: all checks passed"
