# bash completion for dvx(1)
#
# The drive letters offered are C: and every letter a DVX_DRIVE_x setting
# maps, in the environment or typed before the command
# (DVX_DRIVE_A=disk1.img:disk2.img dvx A: ...). The value of such a setting is
# completed by bash itself as a file name, after each ":" as well.

_dvx() {
  local cur prev words cword
  _init_completion -n : || return

  if [[ $cword -eq 1 && $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
    return
  fi
  # Switches may be typed in either case; they are offered in upper case.
  if [[ $cur == /* ]]; then
    COMPREPLY=($(compgen -W '/L /L+ /B /S /N /M' -- "${cur^^}"))
    return
  fi

  local drives='C:' name word
  for name in $(compgen -e DVX_DRIVE_); do
    [[ $name == DVX_DRIVE_[A-Z] && -n ${!name} ]] && drives+=" ${name#DVX_DRIVE_}:"
  done
  for word in $COMP_LINE; do
    [[ $word == DVX_DRIVE_[A-Z]=?* ]] && drives+=" ${word:10:1}:"
  done
  COMPREPLY=($(compgen -W "$drives" -- "${cur^^}"))
  __ltrim_colon_completions "$cur"
} &&
  complete -F _dvx dvx
