# fish completion for varomel-convert: its options, any file or folder for OUTPUT (a device or
# a FIFO may be one too), folders for -t, any file for --files0-from, nothing for a suffix, and
# text files (and folders to reach them) for FILE. -o goes with neither -t nor --suffix.

# The files and folders that the word being completed may become, of which the text files and
# the folders.
function __varomel_convert_text_files
    complete -C"__varomel_convert_files_of "(commandline -ct) | string match -r -- '^.*(?:\.txt|\.TXT|/)(?:\t.*)?$'
end

# The folders that the argument of -t may become: the word less the option where the word holds
# both (-tDIR, --target-directory=DIR), since fish puts the option back before each.
function __varomel_convert_folders
    set -l word (commandline -ct)
    if not string match -qr -- '^(-[^-]*t|--target-directory)$' (commandline -opc)[-1]
        set word (string replace -r -- '^--[^=]*=|^-[^-]*t' '' $word)
    end
    __fish_complete_directories $word
end

set -l output 'not __fish_seen_argument -s t -l target-directory -s S -l suffix'
set -l batch 'not __fish_seen_argument -s o -l output'

complete -c varomel-convert -f -a '(__varomel_convert_text_files)'
complete -c varomel-convert -s o -l output -r -F -n $output -d 'Write the codes to OUTPUT (- for standard output)'
complete -c varomel-convert -s t -l target-directory -x -n $batch -a '(__varomel_convert_folders)' -d "Write each FILE's codes into DIR"
complete -c varomel-convert -s S -l suffix -x -n $batch -d "Write each FILE's codes beside it, with SUFFIX appended"
complete -c varomel-convert -l files0-from -r -F -d 'Convert the FILEs named in F, each ended by a NUL byte'
complete -c varomel-convert -l strict -d 'Fail, writing nothing, where a note would say what was left unread'
complete -c varomel-convert -s i -l info -d 'Read each FILE and write a record of it, writing no file'
complete -c varomel-convert -s z -l zero -d 'With --info, end each record with a NUL byte'
complete -c varomel-convert -l check -d 'Check what a conversion would do, writing nothing'
complete -c varomel-convert -l parents -d "With -t, write to DIR/ followed by FILE's path as given"
complete -c varomel-convert -s k -l keep-date -d "Give each output its input's modification and access times"
complete -c varomel-convert -s u -l update -d 'Convert only where the output is missing or older than its input'
complete -c varomel-convert -s q -l quiet -d 'Print no completion message and no notes'
complete -c varomel-convert -s v -l verbose -d 'For each FILE converted, a line naming it, its output and its codes'
complete -c varomel-convert -s h -l help -d 'Display a short help and exit'
complete -c varomel-convert -s V -l version -d 'Output version information and exit'
