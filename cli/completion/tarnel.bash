# bash completion for tarnel: commands, options, their values, files, and the entry names of
# an archive whose listing needs no password.

# The entry names of archive, when its headers are not encrypted: the listing's password comes
# from an empty descriptor, so a locked archive fails at once instead of asking.
_tarnel_entries() {
    command tarnel list --json -q --password-fd 3 -- "$1" 3</dev/null 2>/dev/null |
        sed -n 's/^ *"name": "\(.*\)",\{0,1\}$/\1/p'
}

_tarnel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "encrypt list decrypt test split wipe help --help -V --version" -- "$cur")
        return
    fi

    local command=${COMP_WORDS[1]}
    local opts valued
    case $command in
    encrypt)
        opts="-c --cipher -z --compress -H --encrypt-headers -i --ignore-case -f --form
              -p --password-file --password-fd --short-password -o --output --text --name
              --force -q --quiet -h --help"
        valued="-c --cipher -f --form -p --password-file --password-fd -o --output --name" ;;
    list)
        opts="-p --password-file --password-fd --json -q --quiet -h --help"
        valued="-p --password-file --password-fd" ;;
    decrypt)
        opts="-p --password-file --password-fd -C --directory --overwrite --stdout -q --quiet
              -h --help"
        valued="-p --password-file --password-fd -C --directory --overwrite" ;;
    test)
        opts="-p --password-file --password-fd -q --quiet -h --help"
        valued="-p --password-file --password-fd" ;;
    split)
        opts="-l --lines --force -q --quiet -h --help"
        valued="-l --lines" ;;
    wipe)
        if ((COMP_CWORD == 2)); then
            mapfile -t COMPREPLY < <(compgen -W "files slack slack-drive free --help" -- "$cur")
            return
        fi
        opts="-n -z --yes --help"
        valued="-n" ;;
    help)
        mapfile -t COMPREPLY < <(compgen -W "encrypt list decrypt test split wipe" -- "$cur")
        return ;;
    *)
        return ;;
    esac

    case $prev in
    -c | --cipher) mapfile -t COMPREPLY < <(compgen -W "pc1 blowfish" -- "$cur"); return ;;
    -f | --form) mapfile -t COMPREPLY < <(compgen -W "binary ascii sfx" -- "$cur"); return ;;
    --overwrite) mapfile -t COMPREPLY < <(compgen -W "ask no yes all" -- "$cur"); return ;;
    -C | --directory) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    -p | --password-file | -o | --output) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --password-fd | --name | -l | --lines | -n) return ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
        return
    fi

    # After the ARCHIVE of decrypt and test come its entries.
    if [[ $command == decrypt || $command == test ]]; then
        local archive= i word skip=0 ended=0
        for ((i = 2; i < COMP_CWORD; i++)); do
            word=${COMP_WORDS[i]}
            if ((skip)); then skip=0; continue; fi
            if ((!ended)) && [[ $word == -- ]]; then ended=1; continue; fi
            if ((!ended)) && [[ $word == -?* && $word != *=* ]]; then
                [[ " $valued " == *" $word "* ]] && skip=1
                continue
            fi
            if ((!ended)) && [[ $word == -?* ]]; then continue; fi
            archive=$word
            break
        done
        if [[ -n $archive && $archive != - && -f $archive ]]; then
            # Entries are chosen without regard to case: so are they offered.
            local name
            while IFS= read -r name; do
                [[ ${name,,} == "${cur,,}"* ]] && COMPREPLY+=("$name")
            done < <(_tarnel_entries "$archive")
            return
        fi
    fi
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -o filenames -F _tarnel tarnel
