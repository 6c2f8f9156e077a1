# Sourced by scripts/test.sh and scripts/test-windows.sh: the tests each
# block runs, added up for the one line a whole run ends with.
#   counted LABEL COMMAND...   runs COMMAND, its output shown, and notes the
#                              tests it ran (ctest's "out of N", googletest's
#                              "[  PASSED  ] N tests")
#   tally_line                 the blocks' total, on one line
if [[ -z ${CVM_TEST_TALLY:-} ]]; then
  CVM_TEST_TALLY=$(mktemp)
  export CVM_TEST_TALLY
  tally_owner=1
fi

counted() {
  local label=$1 log n
  shift
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  n=$(grep -oE 'tests failed out of [0-9]+|\[  PASSED  \] [0-9]+ tests?' "$log" |
    grep -oE '[0-9]+' | tail -1)
  rm -f "$log"
  printf '%s\t%s\n' "$label" "${n:-0}" >>"$CVM_TEST_TALLY"
}

tally_line() {
  awk -F'\t' '{ total += $2; blocks = blocks (NR > 1 ? ", " : "") $1 " " $2 }
    END { printf "%d tests passed in %d blocks: %s\n", total, NR, blocks }' "$CVM_TEST_TALLY"
  if [[ -n ${tally_owner:-} ]]; then
    rm -f "$CVM_TEST_TALLY"
  fi
}
