# bash completion for dvxtool(1)

_dvxtool() {
  local cur prev words cword
  _init_completion -s || return

  local commands='list test extract convert'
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
      COMPREPLY=($(compgen -W 'never always older' -- "$cur"))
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

  if [[ $cur == -* ]]; then
    local options='--help --set --map --json -q --quiet'
    case $command in
      extract) options+=' -C --directory --overwrite= --stdout --salvage --no-holes' ;;
      convert) options+=' -o --output' ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
} &&
  complete -F _dvxtool dvxtool
