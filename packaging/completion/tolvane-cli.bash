# bash completion for tolvane-cli
_tolvane_cli() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --ocr)
            COMPREPLY=($(compgen -W 'auto always never' -- "$cur")); return ;;
        --jobs)
            COMPREPLY=($(compgen -W "0 $(seq -s ' ' 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur")); return ;;
        --shard|--title)
            return ;;
        --root)
            COMPREPLY=($(compgen -d -- "$cur")); return ;;
        -o|--output|--files-from|--report)
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-o --output --ocr --title -q --quiet -h --help --version
            --jobs --shard --files-from --root --report --skip-existing' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _tolvane_cli tolvane-cli
