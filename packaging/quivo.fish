# fish completion for quivo
#
# Options before the message, file names after -file, and nothing once the
# message has begun: everything from the first word that is not an option,
# or from --, is the message. quivo reads options in any case.

# What the word being completed is: option, argument (of -t, -title or
# -time: an option only when it looks like one), file, or message.
function __quivo_expects
    set -l words (commandline -opc)
    set -e words[1]
    set -l expect option
    set -l i 1
    set -l n (count $words)
    while test $i -le $n
        set -l word (string lower -- $words[$i])
        set -l next
        test $i -lt $n; and set next $words[(math $i + 1)]
        switch $word
            case --help -help --dhelp -dhelp --version --
                echo message
                return
            case -file
                test $i -lt $n; or set expect file
                set i (math $i + 1)
            case -t -title
                # A title is taken only when it does not look like an option.
                test $i -lt $n; or set expect argument
                if test -n "$next"; and not string match -q -- '-*' $next
                    set i (math $i + 1)
                end
            case -time
                test $i -lt $n; or set expect argument
                string match -qr -- '^[0-9]' "$next"; and set i (math $i + 1)
            case '-*'
            case '*'
                echo message
                return
        end
        set i (math $i + 1)
    end
    if test $expect = argument
        string match -q -- '-*' (commandline -ct); and set expect option
    end
    echo $expect
end

function __quivo_offers
    test (__quivo_expects) = $argv[1]
end

complete -c quivo -f
complete -c quivo -n '__quivo_offers file' -F
complete -c quivo -n '__quivo_offers option' -a '--help' -d 'print the usage text'
complete -c quivo -n '__quivo_offers option' -a '-help' -d 'print the usage text'
complete -c quivo -n '__quivo_offers option' -a '--dhelp' -d 'show the usage text in a box'
complete -c quivo -n '__quivo_offers option' -a '-dhelp' -d 'show the usage text in a box'
complete -c quivo -n '__quivo_offers option' -a '--version' -d 'print the version'
complete -c quivo -n '__quivo_offers option' -a '-ok' -d 'an OK button'
complete -c quivo -n '__quivo_offers option' -a '-okcan' -d 'OK and Cancel'
complete -c quivo -n '__quivo_offers option' -a '-oc' -d 'OK and Cancel'
complete -c quivo -n '__quivo_offers option' -a '-yesno' -d 'Yes and No'
complete -c quivo -n '__quivo_offers option' -a '-yn' -d 'Yes and No'
complete -c quivo -n '__quivo_offers option' -a '-ync' -d 'Yes, No and Cancel'
complete -c quivo -n '__quivo_offers option' -a '-ari' -d 'Abort, Retry and Ignore'
complete -c quivo -n '__quivo_offers option' -a '-retcan' -d 'Retry and Cancel'
complete -c quivo -n '__quivo_offers option' -a '-rc' -d 'Retry and Cancel'
complete -c quivo -n '__quivo_offers option' -a '-info' -d 'the information icon'
complete -c quivo -n '__quivo_offers option' -a '-i' -d 'the information icon'
complete -c quivo -n '__quivo_offers option' -a '-!' -d 'the exclamation icon'
complete -c quivo -n '__quivo_offers option' -a '-\?' -d 'the question icon'
complete -c quivo -n '__quivo_offers option' -a '-q' -d 'the question icon'
complete -c quivo -n '__quivo_offers option' -a '-stop' -d 'the stop icon'
complete -c quivo -n '__quivo_offers option' -a '-s' -d 'the stop icon'
complete -c quivo -n '__quivo_offers option' -a '-t' -d 'the title'
complete -c quivo -n '__quivo_offers option' -a '-title' -d 'the title'
complete -c quivo -n '__quivo_offers option' -a '-rt' -d 'a random built-in title'
complete -c quivo -n '__quivo_offers option' -a '-time' -d 'give up after this many seconds (60 without a number)'
complete -c quivo -n '__quivo_offers option' -a '-top' -d 'keep the box above other windows'
complete -c quivo -n '__quivo_offers option' -a '-file' -d 'take the message from a text file'
complete -c quivo -n '__quivo_offers option' -a '--' -d 'the message follows'
