# bash completion for quivo                              -*- shell-script -*-
#
# Options before the message, file names after -file, and nothing once the
# message has begun: everything from the first word that is not an option,
# or from --, is the message. quivo reads options in any case, so a word is
# compared in lowercase.

_quivo() {
  local cur=${COMP_WORDS[COMP_CWORD]} word next i expect=option
  local options=(--help -help --dhelp -dhelp --version -ok -okcan -oc -yesno -yn -ync -ari -retcan -rc
    -info -i '-!' '-?' -q -stop -s -t -title -rt -time -top -file --)
  COMPREPLY=()

  # What the word being completed is: an option, or the argument of the
  # option before it.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i],,}
    next=${COMP_WORDS[i + 1]}
    ((i + 1 < COMP_CWORD)) || next=
    case $word in
      --help | -help | --dhelp | -dhelp | --version | --) return 0 ;;
      -file)
        ((i + 1 < COMP_CWORD)) || expect=file
        ((i++))
        ;;
      # A title or a number is taken only when it does not look like an
      # option; quivo reads an option there as the next option.
      -t | -title)
        ((i + 1 < COMP_CWORD)) || expect=argument
        [[ -z $next || $next == -* ]] || ((i++))
        ;;
      -time)
        ((i + 1 < COMP_CWORD)) || expect=argument
        [[ $next == [0-9]* ]] && ((i++))
        ;;
      -*) ;;
      *) return 0 ;;
    esac
  done

  if [[ $expect == file ]]; then
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
  fi
  [[ $cur == -* || ($expect == option && -z $cur) ]] || return 0
  local lower=${cur,,} option
  for option in "${options[@]}"; do
    [[ $option == "$lower"* ]] && COMPREPLY+=("$option")
  done
  return 0
}
complete -F _quivo quivo
