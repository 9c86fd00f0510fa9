#compdef quivo
# zsh completion for quivo
#
# Options before the message, file names after -file, and nothing once the
# message has begun: everything from the first word that is not an option,
# or from --, is the message. quivo reads options in any case.

_quivo() {
  local -a options
  options=(
    '--help:print the usage text'
    '-help:print the usage text'
    '--dhelp:show the usage text in a box'
    '-dhelp:show the usage text in a box'
    '--version:print the version'
    '-ok:an OK button'
    '-okcan:OK and Cancel'
    '-oc:OK and Cancel'
    '-yesno:Yes and No'
    '-yn:Yes and No'
    '-ync:Yes, No and Cancel'
    '-ari:Abort, Retry and Ignore'
    '-retcan:Retry and Cancel'
    '-rc:Retry and Cancel'
    '-info:the information icon'
    '-i:the information icon'
    '-!:the exclamation icon'
    '-?:the question icon'
    '-q:the question icon'
    '-stop:the stop icon'
    '-s:the stop icon'
    '-t:the title'
    '-title:the title'
    '-rt:a random built-in title'
    '-time:give up after this many seconds (60 without a number)'
    '-top:keep the box above other windows'
    '-file:take the message from a text file'
    '--:the message follows'
  )
  local i word next expect=option
  for ((i = 2; i < CURRENT; i++)); do
    word=${(L)words[i]}
    next=
    ((i + 1 < CURRENT)) && next=${words[i + 1]}
    case $word in
      (--help|-help|--dhelp|-dhelp|--version|--) return 1 ;;
      (-file)
        ((i + 1 < CURRENT)) || expect=file
        ((i++))
        ;;
      # A title or a number is taken only when it does not look like an
      # option; quivo reads an option there as the next option.
      (-t|-title)
        ((i + 1 < CURRENT)) || expect=argument
        [[ -z $next || $next == -* ]] || ((i++))
        ;;
      (-time)
        ((i + 1 < CURRENT)) || expect=argument
        [[ $next == [0-9]* ]] && ((i++))
        ;;
      (-*) ;;
      (*) return 1 ;;
    esac
  done
  case $expect in
    (file) _files ;;
    (argument) [[ $PREFIX == -* ]] && _describe -t options 'quivo option' options -M 'm:{[:upper:]}={[:lower:]}' ;;
    (*) _describe -t options 'quivo option' options -M 'm:{[:upper:]}={[:lower:]}' ;;
  esac
}

_quivo "$@"
