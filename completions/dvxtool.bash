# bash completion for dvxtool(1)

_dvxtool() {
  local cur prev words cword
  _init_completion -s || return

  local commands='list test extract convert mount unmount help'
  local command='' i
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} != -* ]]; then
      command=${words[i]}
      break
    fi
  done

  case $prev in
    -C | --directory)
      _filedir -d
      return
      ;;
    -o | --output)
      _filedir '@(tar|tar.gz|tgz|tar.xz|zip|7z)'
      return
      ;;
    --set | --map)
      return
      ;;
    --overwrite)
      if [[ $command == convert ]]; then
        COMPREPLY=($(compgen -W 'never always' -- "$cur"))
      else
        COMPREPLY=($(compgen -W 'never always older' -- "$cur"))
      fi
      return
      ;;
  esac
  $split && return

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi

  if [[ $command == help ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi

  if [[ $command == unmount ]]; then
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--help' -- "$cur")) || _filedir -d
    return
  fi

  if [[ $cur == -* ]]; then
    local options='--help --set --map --json -q --quiet'
    case $command in
      mount) options='--help --set --map --salvage -f --foreground -q --quiet' ;;
      extract) options+=' -C --directory --overwrite= --stdout --salvage --no-holes -v --verbose' ;;
      convert) options+=' -o --output --overwrite= -v --verbose' ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
} &&
  complete -F _dvxtool dvxtool
