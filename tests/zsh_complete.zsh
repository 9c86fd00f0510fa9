# zsh -f tests/zsh_complete.zsh FOLDER WORDS: the choices zsh's completion
# system lists for the command line WORDS (completing its last word), with
# the completion functions in FOLDER, one a line. Runs an interactive zsh on
# a pseudo-terminal of its own (zpty), as a user's would; every wait is
# bounded (about 10 s in all).
zmodload zsh/zpty || exit 2
folder=$1 words=$2
zpty -b shell 'zsh -f -i' || exit 2
# Reads what the shell wrote until PATTERN has come, at most 5 s; then until
# it has been quiet for 0.5 s.
take() {
  local line quiet=0 tries
  output=
  for ((tries = 0; tries < 100 && quiet < 5; tries++)); do
    if zpty -rt shell line; then
      output+=$line quiet=0
    else
      [[ $output == *$1* ]] && ((quiet++))
      sleep 0.1
    fi
  done
}
zpty -w shell "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D; LISTMAX=0; print STA''RTED"
take STARTED
# Ctrl+D lists the choices for the word before the cursor.
zpty -w -n shell "$words"$'\C-d'
take ' -- '
zpty -d shell
# The listing, several choices to a line where they share a description,
# before " -- ".
print -r -- "$output" | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\r//g' | grep -e ' -- ' |
  sed 's/ -- .*//' | tr ' ' '\n' | grep -E '^-' | sort -u
