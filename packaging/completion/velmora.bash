# bash completion for velmora. The candidates come from the program itself
# (its hidden completion request), so they follow the command tree.
_velmora() {
    local cur words cword
    cur=${COMP_WORDS[COMP_CWORD]}
    words=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
    local out directive
    out=$("${COMP_WORDS[0]}" __completeNoDesc "${words[@]}" "$cur" 2>/dev/null) || return
    directive=${out##*:}
    out=${out%:*}
    COMPREPLY=()
    local line
    while IFS= read -r line; do
        [[ -n $line ]] && COMPREPLY+=("$line")
    done <<<"$out"
    if [[ $directive == 0 ]]; then
        local file
        while IFS= read -r file; do
            COMPREPLY+=("$file")
        done < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
    fi
}
complete -F _velmora velmora
