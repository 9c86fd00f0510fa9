# PowerShell completion for quivo.exe
#
# Options before the message, file names after -file (PowerShell's own
# completion of paths), and nothing once the message has begun: everything
# from the first word that is not an option, or from --, is the message.
# quivo reads options in any case. To have it in every session, add to your
# profile ($PROFILE):
#   . C:\path\to\quivo-completion.ps1

Register-ArgumentCompleter -Native -CommandName 'quivo', 'quivo.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $options = [ordered]@{
        '--help' = 'print the usage text'
        '-help' = 'print the usage text'
        '--dhelp' = 'show the usage text in a box'
        '-dhelp' = 'show the usage text in a box'
        '--version' = 'print the version'
        '-ok' = 'an OK button'
        '-okcan' = 'OK and Cancel'
        '-oc' = 'OK and Cancel'
        '-yesno' = 'Yes and No'
        '-yn' = 'Yes and No'
        '-ync' = 'Yes, No and Cancel'
        '-ari' = 'Abort, Retry and Ignore'
        '-retcan' = 'Retry and Cancel'
        '-rc' = 'Retry and Cancel'
        '-info' = 'the information icon'
        '-i' = 'the information icon'
        '-!' = 'the exclamation icon'
        '-?' = 'the question icon'
        '-q' = 'the question icon'
        '-stop' = 'the stop icon'
        '-s' = 'the stop icon'
        '-t' = 'the title'
        '-title' = 'the title'
        '-rt' = 'a random built-in title'
        '-time' = 'give up after this many seconds (60 without a number)'
        '-top' = 'keep the box above other windows'
        '-file' = 'take the message from a text file'
        '--' = 'the message follows'
    }

    # The words before the one being completed, the command's name left out.
    $words = @($commandAst.CommandElements | Select-Object -Skip 1 |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $expect = 'option'
    for ($i = 0; $i -lt $words.Count; $i++) {
        $word = $words[$i].ToLowerInvariant()
        $last = $i + 1 -eq $words.Count
        $next = if ($last) { '' } else { $words[$i + 1] }
        if ($word -in '--help', '-help', '--dhelp', '-dhelp', '--version', '--') { return }
        if ($word -eq '-file') {
            # Nothing offered: PowerShell completes the file's path.
            if ($last) { return }
            $i++
        } elseif ($word -in '-t', '-title') {
            # A title is taken only when it does not look like an option.
            if ($last) { $expect = 'argument' } elseif (-not $next.StartsWith('-')) { $i++ }
        } elseif ($word -eq '-time') {
            if ($last) { $expect = 'argument' } elseif ($next -match '^[0-9]') { $i++ }
        } elseif (-not $word.StartsWith('-')) {
            return
        }
    }
    if ($expect -eq 'argument' -and -not $wordToComplete.StartsWith('-')) { return }
    if ($wordToComplete -ne '' -and -not $wordToComplete.StartsWith('-')) { return }
    $typed = $wordToComplete.ToLowerInvariant()
    foreach ($option in $options.Keys) {
        if ($option.StartsWith($typed, [System.StringComparison]::Ordinal)) {
            [System.Management.Automation.CompletionResult]::new($option, $option, 'ParameterName',
                $options[$option])
        }
    }
}
