#!/usr/bin/env bash
# completion.sh COMPLETION_FILE KELVARON
#
# Loads the bash completion into this non-interactive bash and completes
# command lines as bash would hand them over (COMP_WORDS split at blanks and
# at "=", COMP_CWORD the word under the cursor); checks what is offered, and
# that each command's options are exactly those its --help lists.
set -u
export LC_ALL=C
completion=$1
exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

. "$completion"
check "the completion is registered for kelvaron" grep -q _kelvaron <<<"$(complete -p kelvaron 2>&1)"

offered() {  # offered WORD... -> the sorted candidates for the last word, one line
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kelvaron kelvaron "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}
expect() {  # expect NAME "EXPECTED" WORD...
    local name=$1 expected=$2; shift 2
    local got; got=$(offered "$@")
    check "$name (got '$got')" test "$got" = "$expected"
}

expect "the commands" "--help --version moon panel phases query" kelvaron ""
expect "commands by prefix" "panel phases" kelvaron p
expect "panel's options" "--at --help --json" kelvaron panel --
expect "phases' options" "--from --help --json --to --ut" kelvaron phases --
expect "phases by prefix" "--to" kelvaron phases --t
expect "an option after a value" "--from --help --json --to --ut" kelvaron phases --to 2024-01-01T00:00:00Z --
expect "moon's styles" "classic color mono" kelvaron moon --style ""
expect "a style by prefix" "mono" kelvaron moon --style m
expect "a style after =" "classic color mono" kelvaron moon --style = ""
expect "a style by prefix after =" "color" kelvaron moon --size 32 --style = co
expect "moon's sizes" "16 32 64" kelvaron moon --size ""
expect "moon's rotations" "180 270 90 none" kelvaron moon --rotation ""
expect "nothing for an instant" "" kelvaron moon --at ""
expect "nothing for a colour" "" kelvaron moon --background ""
expect "options after a flag" "--southern" kelvaron moon --icon --so
expect "no --style for panel" "" kelvaron panel --st
expect "no values for an option panel lacks" "" kelvaron panel --style ""
expect "nothing for an unknown command" "" kelvaron frobnicate --
# --png takes a file name, or - for standard output.
mkdir "$work/dir" && touch "$work/dir/moon.png" "$work/dir/mars.txt"
got=$(cd "$work/dir" && offered kelvaron moon --png "")
check "--png offers the files and - (got '$got')" test "$got" = "- mars.txt moon.png"
got=$(cd "$work/dir" && offered kelvaron moon --png mo)
check "--png completes a file name (got '$got')" test "$got" = "moon.png"

# Each command's options are those the program lists in its help (less
# --help-all, which only adds Qt's own options).
for command in panel phases query moon; do
    listed=$("$exe" "$command" --help 2>/dev/null | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+' \
             | grep -vx -- --help-all | sort | paste -sd ' ')
    completed=$(offered kelvaron "$command" --)
    check "$command: the completion offers the options --help lists ($completed / $listed)" \
        test -n "$listed" -a "$completed" = "$listed"
done

finish
