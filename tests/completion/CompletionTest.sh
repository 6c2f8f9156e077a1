#!/usr/bin/env bash
# The programs' bash completion, as bash calls it: the function `complete`
# registered for each program, given COMP_WORDS and COMP_CWORD.
#   CompletionTest.sh COMPLETION_SCRIPT READ_NAME WRITE_NAME
set -uo pipefail
script=$1 read_name=$2 write_name=$3
# corvane-map, which reads a user's map for the completion, is installed
# beside the programs.
PATH=$(dirname "$read_name"):$PATH
# The built-in names unless a case below sets a map.
unset CVM_REGISTER_MAP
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
offers 470010001 read-name -i ""           # a simulated device's serial number
offers 470040004 write-name --identifier 4700
offers_not 470010001 read-name -i 47002

# VALUE is write-name's alone.
offers --value write-name --v
offers_not --value read-name --v
offers --version read-name --v

# The server and the map companion.
offers --map corvane-sim-server --m
offers 470020002 corvane-sim-server --serial ""
offers 470010001 corvane-sim-server --device 4700
offers_nothing corvane-sim-server --port ""
offers names corvane-map ""
offers check corvane-map ""
offers --readable corvane-map names map.csv --r
offers telegraf corvane-map export --to ""
offers 470010001 corvane-map export -i ""
offers_not CVM_idANY corvane-map export -i ""   # export needs a host or a port

# corvane-map list: a map file, and the formats its --help names.
offers list corvane-map ""
offers read corvane-map ""
offers --format corvane-map list map.csv --f
offers_not --readable corvane-map list map.csv --
mapfile -t list_formats < <(corvane-map --help | sed -n 's/^  list .*--format \([a-z|]*\).*/\1/p' |
    tr '|' '\n')
[[ ${#list_formats[@]} -eq 3 ]] || fail "corvane-map --help names list formats: ${list_formats[*]}"
for format in "${list_formats[@]}"; do
    offers "$format" corvane-map list map.csv --format ""
done
offers_not influx corvane-map list map.csv --format ""

# corvane-map read: read-name's device options and names, any number of
# them, and every option and format its --help names.
read_usage=$(corvane-map --help | sed -n '/^  read /,/^    *[^ []/p')
mapfile -t read_options < <(grep -oE -- '\[--?[a-z-]+' <<<"$read_usage" | tr -d '[')
[[ ${#read_options[@]} -eq 6 ]] || fail "corvane-map --help names read options: ${read_options[*]}"
for option in "${read_options[@]}" --device-type --connection-type --identifier; do
    offers "$option" corvane-map read -
done
mapfile -t read_formats < <(grep -oE -- '--format [a-z|]+' <<<"$read_usage" | cut -d' ' -f2 |
    tr '|' '\n')
[[ ${#read_formats[@]} -eq 3 ]] || fail "corvane-map --help names read formats: ${read_formats[*]}"
for format in "${read_formats[@]}"; do
    offers "$format" corvane-map read --format ""
done
offers_not table corvane-map read --format ""
offers_not SETPOINT corvane-map read --format ""
offers CVM_ctTCP corvane-map read -c CVM_ct
offers CVM_dtHARRIER corvane-map read --device-type CVM_dtH
offers_not CVM_ctUSB corvane-map read -d ""
offers CVM_idANY corvane-map read -i ""
offers 470040004 corvane-map read --identifier 4700
offers_nothing corvane-map read --gap ""
offers_nothing corvane-map read --measurement ""
offers SETPOINT corvane-map read ""
offers SETPOINT corvane-map read SERIAL_NUMBER SET      # a second NAME
offers SETPOINT corvane-map read -c CVM_ctUSB --format json --gap 4 ""
offers SETPOINT corvane-map read --measurement -- ""    # -- as the measurement
offers SETPOINT corvane-map read -- ""
offers_not --gap corvane-map read -- --g                # after --, only NAMEs
offers SERIAL_NUMBER corvane-map read ""
offers_not SIM_RESET corvane-map read ""                # write-only
offers_not ETHERNET_MAC corvane-map read ""             # eight values

# NAME: the registers from the map, those each program can use.
offers SETPOINT read-name SET
offers SETPOINT write-name -q -c CVM_ctUSB ""
offers SERIAL_NUMBER read-name ""
offers_not SERIAL_NUMBER write-name ""   # read-only
offers SIM_RESET write-name ""
offers_not SIM_RESET read-name ""        # write-only
offers_not ETHERNET_MAC read-name ""     # eight values: no name reads it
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

# NAME from the user's map when CVM_REGISTER_MAP names one, read by the
# library's map reader: the columns found by the header, in any order; quoted
# cells (commas, doubled quotes and line ends inside); comments, blank lines,
# CRLF line ends and a byte order mark. read-name offers what it can read,
# write-name what it can write: never a read-only row, nor an input register
# or discrete input, by kind or by data-sheet number.
maps=$(mktemp -d) || exit 1
trap 'rm -rf "$maps"' EXIT
printf '%s\r\n' $'\xef\xbb\xbf# a tank, described in a spreadsheet' \
    'description,access,unit,name,kind,type,register,address' \
    '"Tank level, in percent",read,%,LEVEL,,FLOAT32,,0' \
    '' \
    '  # a comment, with a "quote' \
    '"Pump ""P1"", speed",read-write,rpm,PUMP_SPEED,holding,UINT16,,10' \
    '"Valve: 1 opens,' \
    '0 closes",write,,VALVE_CMD,,UINT16,,11' \
    'Flow,read,l/min,FLOW,input,FLOAT32,,0' \
    'Flow limit,read,l/min,FLOW_LIMIT,input,FLOAT32,,4' \
    'Pressure,read,bar,PRESSURE,,INT16,30003,' \
    'High alarm,read,,HIGH_ALARM,,BOOL,10001,' \
    'Alarm in six digits,read,,LOW_ALARM,,BOOL,100002,' \
    'Heater,read-write,,HEATER,,BOOL,00001,' \
    'Setpoint,read-write,,SETPOINT_2,,INT16,400003,' >"$maps/tank.csv"
export CVM_REGISTER_MAP=$maps/tank.csv
for name in LEVEL PUMP_SPEED FLOW FLOW_LIMIT PRESSURE HIGH_ALARM LOW_ALARM HEATER SETPOINT_2; do
    offers "$name" read-name ""
done
offers_not VALVE_CMD read-name ""                      # write-only
for name in PUMP_SPEED VALVE_CMD HEATER SETPOINT_2; do
    offers "$name" write-name ""
done
offers_not LEVEL write-name ""                         # read-only
offers_not FLOW write-name ""                          # an input register
offers_not FLOW_LIMIT write-name ""                    # an input register
offers_not PRESSURE write-name ""                      # 30003: an input register
offers_not HIGH_ALARM write-name ""                    # 10001: a discrete input
offers_not LOW_ALARM write-name ""                     # 100002: a discrete input
offers_not SETPOINT read-name ""                       # the built-in names are not the map's
offers_not '"Tank level' read-name ""
offers PUMP_SPEED write-name --name = PU
# corvane-map read offers what read-name does, from the same map.
for name in LEVEL PUMP_SPEED FLOW PRESSURE HIGH_ALARM HEATER; do
    offers "$name" corvane-map read -i 127.0.0.1:1502 ""
done
offers_not VALVE_CMD corvane-map read ""               # write-only
offers_not SETPOINT corvane-map read ""                # the built-in names are not the map's
offers "$maps/tank.csv" corvane-map list "$maps/ta"
offers_nothing write-name PUMP_SPEED ""
offers_nothing read-name NO_SUCH

# A map the library refuses offers nothing, as every open with it fails: an
# input register that says it can be written.
printf 'name,kind,address,type,access\nA,holding,0,UINT16,read\nB,input,0,UINT16,read-write\n' \
    >"$maps/refused.csv"
CVM_REGISTER_MAP=$maps/refused.csv
offers_nothing read-name ""
offers_nothing write-name ""
offers_nothing corvane-map read ""

# A header that names no `name` column: no names.
printf 'register,access\n40001,read\n' >"$maps/nameless.csv"
CVM_REGISTER_MAP=$maps/nameless.csv
offers_nothing read-name ""

# A map the shell cannot read offers nothing, as every open with it fails;
# an empty variable means the built-in map, as it does to the tools.
CVM_REGISTER_MAP=$maps/none.csv
offers_nothing read-name ""
offers_nothing write-name ""
CVM_REGISTER_MAP=$maps
offers_nothing read-name ""
CVM_REGISTER_MAP=
offers SETPOINT read-name ""
unset CVM_REGISTER_MAP

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "completion: all offers as expected"
