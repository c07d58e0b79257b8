# fish completion for velmora. The candidates and their texts come from the
# program itself (its hidden completion request), so they follow the command
# tree.
function __velmora_complete
    set -l words (commandline -opc)
    set -l out ($words[1] __complete $words[2..-1] (commandline -ct) 2>/dev/null)
    set -l directive (string replace ':' '' -- $out[-1])
    for line in $out[1..-2]
        test -n "$line"; and echo $line
    end
    if test "$directive" = 0
        __fish_complete_path (commandline -ct)
    end
end
complete -c velmora -f -a '(__velmora_complete)'
