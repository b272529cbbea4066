#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kr7300d's bash completion as the build installs it: registered for kr7300d, completing
# commands, options and their values as typed (options before the command, --option=VALUE,
# short options), and offering for every command exactly the options its --help lists, a value
# after exactly those that take one.
# completion_test.sh KR7300D COMPLETION_FILE
set -euo pipefail
kr7300d=$(realpath "$1")
script=$(realpath "$2")
fail() { echo "FAIL: $*"; exit 1; }

[ "$("$kr7300d" --completion bash)" = "$(cat "$script")" ] || fail "$script is not what kr7300d --completion bash prints"
status=0
"$kr7300d" --completion zsh >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "--completion zsh: status $status, not a usage error"

# shellcheck source=/dev/null
source "$script"
[ "$(complete -p kr7300d)" = "complete -F _kr7300d kr7300d" ] || fail "not registered: $(complete -p kr7300d 2>&1)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch list.txt ttyKR0

# The completions of a command line as bash splits it (a word of its own for each '=' and ':'),
# the cursor at its end.
completions() {
    local line=$1 word
    COMP_WORDS=()
    for word in $line; do
        while [[ $word =~ ^([^=:]*)([=:])(.*)$ ]]; do
            [ -z "${BASH_REMATCH[1]}" ] || COMP_WORDS+=("${BASH_REMATCH[1]}")
            COMP_WORDS+=("${BASH_REMATCH[2]}")
            word=${BASH_REMATCH[3]}
        done
        [ -z "$word" ] || COMP_WORDS+=("$word")
    done
    [[ $line != *" " ]] || COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _kr7300d
    echo "${COMPREPLY[*]}"
}

# line typed | completions expected
while IFS='|' read -r line expected; do
    [ -n "$line" ] || continue
    got=$(completions "$line")
    [ "$got" = "$expected" ] || fail "'$line': '$got', expected '$expected'"
done <<'CASES'
kr7300d |scan read address identify count serials help
kr7300d re|read
kr7300d serials |read write
kr7300d serials w|write
kr7300d help |scan read address identify count serials help
kr7300d help serials |read write
kr7300d --v|--version
kr7300d read --form|--format
kr7300d read --format |table csv json
kr7300d read --format=c|csv
kr7300d read --format=|table csv json
kr7300d read --count |
kr7300d read -c 3 --po|--polls --port
kr7300d read --address=1,2 -l|-l
kr7300d scan -b |all 9600 19200 38400
kr7300d scan --baud=1|19200
kr7300d --port ttyKR0 re|read
kr7300d --port tcp://192.0.2.7:4001 re|read
kr7300d read --port=mbap://gateway:502 --fo|--for --format
kr7300d read --port tcp://gateway:|
kr7300d -p ttyKR0 --baud=9600 serials write --f|--from --force
kr7300d -p ttyKR0 --timeout 300 serials read --out l|list.txt
kr7300d serials write --force l|list.txt
kr7300d read --port tty|ttyKR0
kr7300d -p tt|ttyKR0
kr7300d identify --port ttyKR0 |--port -p --baud -b --address -a --timeout --connect-timeout --retries --help -h
CASES

# Every command's options as its help lists them (a value name after those that take one),
# the same as the completion offers.
commands=$("$kr7300d" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z]\+\( [a-z]\+\)\?\)  .*/\1/p')
[ -n "$commands" ] || fail "no commands in kr7300d --help"
while read -r command; do
    read -ra typed <<<"$command" # "serials read": two words
    headings=$("$kr7300d" "${typed[@]}" --help | grep -E '^  (-[a-zA-Z], |    )--[a-z]' || true)
    listed=$(grep -oE -- '(^  -[a-zA-Z]|--[a-z-]+)' <<<"$headings" | sed 's/^ *//' | sort -u | tr '\n' ' ')
    offered=$(completions "kr7300d $command -" | tr ' ' '\n' | sort -u | tr '\n' ' ')
    [ "$listed" = "$offered" ] || fail "$command: help lists '$listed', completion offers '$offered'"
    while read -r heading; do
        option=$(grep -oE -- '--[a-z-]+' <<<"$heading" | head -n 1)
        takes=$(_kr7300d_value "$command" "$option")
        if [[ $heading =~ --[a-z-]+\ [^\ ] ]]; then
            [ -n "$takes" ] || fail "$command $option takes a value, the completion skips none"
        else
            [ -z "$takes" ] || fail "$command $option is a switch, the completion expects '$takes'"
        fi
    done <<<"$headings"
done <<<"$commands"
echo "PASS: the completion of $(wc -l <<<"$commands") commands"
