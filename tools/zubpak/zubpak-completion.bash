# bash completion for zubpak: commands, options, option values, installer
# module names and files. Installed as share/bash-completion/completions/zubpak;
# it needs nothing of the bash-completion package.

_zubpak_files() {  # [GLOB]: files (matching GLOB when given) and folders
  local IFS=$'\n' cur=$1
  if [[ -n ${2-} ]]; then
    local extglob
    extglob=$(shopt -p extglob)
    shopt -s extglob
    COMPREPLY+=($(compgen -f -X "!$2" -- "$cur") $(compgen -d -- "$cur"))
    eval "$extglob"
  else
    COMPREPLY+=($(compgen -f -- "$cur"))
  fi
  compopt -o filenames 2>/dev/null
}

_zubpak() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="create list test extract messages --help --version"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi

  local command=${COMP_WORDS[1]} options
  case $command in
    create)
      options="--sfx --script --comment --messages --icon --version-info --elevation --method --level --ppmd-order --ppmd-memory
               --solid --no-solid --threads --filter --volume-size --volume-names --password-file
               --password --encrypt-headers -q --quiet --help"
      ;;
    extract | x) options="-C --overwrite -q --quiet --password-file --password --help" ;;
    test | t) options="-q --quiet --password-file --password --help" ;;
    list | l) options="--password-file --password --help" ;;
    *) return ;;
  esac

  # The value of "--option=value" as one word.
  if [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  fi
  case $prev in
    --sfx)
      COMPREPLY=($(compgen -W "linux windows windows64" -- "$cur"))
      _zubpak_files "$cur"
      return
      ;;
    --method) COMPREPLY=($(compgen -W "lz ppmd store" -- "$cur")); return ;;
    --level) COMPREPLY=($(compgen -W "1 2 3 4 5" -- "$cur")); return ;;
    --filter) COMPREPLY=($(compgen -W "auto none" -- "$cur")); return ;;
    --volume-names) COMPREPLY=($(compgen -W "part old" -- "$cur")); return ;;
    --overwrite) COMPREPLY=($(compgen -W "ask always never" -- "$cur")); return ;;
    --elevation) COMPREPLY=($(compgen -W "asinvoker highest admin" -- "$cur")); return ;;
    --version-info)
      COMPREPLY=($(compgen -W "CompanyName= FileDescription= FileVersion= ProductName= ProductVersion=
                               LegalCopyright= OriginalFilename= InternalName= Comments=" -- "$cur"))
      compopt -o nospace 2>/dev/null
      return
      ;;
    --ppmd-order | --ppmd-memory | --threads | --volume-size | --password) return ;;
    --script | --comment | --messages | --icon | --password-file) _zubpak_files "$cur"; return ;;
    -C)
      local IFS=$'\n'
      COMPREPLY=($(compgen -d -- "$cur"))
      compopt -o filenames 2>/dev/null
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    create) _zubpak_files "$cur" ;;
    *) _zubpak_files "$cur" "*.@(zub|run|exe|part1.zub|z[0-9][0-9])" ;;
  esac
}

complete -F _zubpak zubpak
