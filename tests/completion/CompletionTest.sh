#!/usr/bin/env bash
# The programs' bash completion, as bash calls it: the function `complete`
# registered for each program, given COMP_WORDS and COMP_CWORD.
#   CompletionTest.sh COMPLETION_SCRIPT READ_NAME WRITE_NAME
set -uo pipefail
script=$1 read_name=$2 write_name=$3
# shellcheck source=/dev/null
source "$script" || { echo "cannot source $script"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Completes the words given, the last one being the word under the cursor,
# and leaves the offers in $offered, one per line.
complete_words() {
    local program=$1
    local registration function
    registration=$(complete -p "$program" 2>/dev/null) || { fail "no completion for $program"; return; }
    function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registration")
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    offered=$(printf '%s\n' "${COMPREPLY[@]}")
}

offers() {  # offers WORD COMMAND...
    local word=$1
    shift
    complete_words "$@"
    grep -qx -- "$word" <<<"$offered" || fail "'$*' does not offer $word; offered: $offered"
}

offers_not() {
    local word=$1
    shift
    complete_words "$@"
    grep -qx -- "$word" <<<"$offered" && fail "'$*' offers $word"
}

offers_nothing() {
    complete_words "$@"
    [[ -z $offered ]] || fail "'$*' offers: $offered"
}

# The types after -c and -d, in either spelling of the option.
offers CVM_ctUSB read-name -c ""
offers CVM_ctUSB write-name -c CVM_ct
offers CVM_ctTCP read-name --connection-type = CVM_
offers CVM_dtHARRIER read-name -d CVM_dtH
offers_not CVM_ctUSB read-name -d ""
offers CVM_idANY read-name -i ""

# NAME: the registers from the map, those each program can use.
offers SETPOINT read-name SET
offers SETPOINT write-name -q -c CVM_ctUSB ""
offers SERIAL_NUMBER read-name ""
offers_not SERIAL_NUMBER write-name ""   # read-only
offers SIM_RESET write-name ""
offers_not SIM_RESET read-name ""        # write-only
offers SETPOINT read-name --name = ""
# Nothing once NAME is given: VALUE, or a second operand.
offers_nothing write-name SETPOINT ""
offers_nothing read-name --name=SETPOINT ""
offers_nothing write-name -- SETPOINT ""

# Every option the program's --help shows, and the same number of options
# offered (none it lacks).
for program in "$read_name" "$write_name"; do
    name=${program##*/}
    mapfile -t from_help < <("$program" --help | grep -oE '^  -[a-z] \[ --[a-z-]+ \]' |
        grep -oE -- '--?[a-z-]+')
    [[ ${#from_help[@]} -gt 0 ]] || fail "no options in $name --help"
    for option in "${from_help[@]}"; do
        offers "$option" "$name" -
    done
    offers_not SETPOINT "$name" -
done
offers --name read-name --n
offers_nothing read-name -- -

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "completion: all offers as expected"
