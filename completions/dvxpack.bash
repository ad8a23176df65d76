# bash completion for dvxpack(1)

_dvxpack() {
  local cur prev words cword
  _init_completion -s || return

  case $prev in
    --name | --block-size)
      return
      ;;
    --volume-size | --image-format)
      COMPREPLY=($(compgen -W '0 160K 180K 320K 360K 720K 1.2M 1.44M 2.88M DMF' -- "$cur"))
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--name --volume-size --block-size --store --dos-names --image --image-format --help --version' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
} &&
  complete -F _dvxpack dvxpack
