# The README shows each program's --help as the program prints it. Runs
# write-name and read-name through PATH, so the usage line names them as a
# user's shell would, and compares their output with the README's block that
# starts with that usage line. The block stops before the help footer, whose
# addresses are this build's own (CVM_SUPPORT_EMAIL, CVM_SUPPORT_URL): the
# footer is checked against those instead.
#
#   cmake -DREADME=... -DPROGRAM_DIR=... -DSUPPORT_EMAIL=... -DSUPPORT_URL=...
#         -P CheckReadmeHelp.cmake
foreach(variable README PROGRAM_DIR SUPPORT_EMAIL SUPPORT_URL)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

file(READ "${README}" readme)
set(ENV{PATH} "${PROGRAM_DIR}:$ENV{PATH}")
set(footer "\nReport bugs to ${SUPPORT_EMAIL}\nCorvane's CVM driver/library: <${SUPPORT_URL}>\n")
set(failed FALSE)

foreach(program write-name read-name)
  execute_process(COMMAND ${program} --help
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${program} --help: status ${status}, errors '${errors}'")
  endif()

  # The fenced block whose first line is the usage line.
  set(opening "```\nUsage: ${program} ")
  string(FIND "${readme}" "${opening}" start)
  if(start EQUAL -1)
    message(SEND_ERROR "README.md: no block starting \"Usage: ${program} \"")
    set(failed TRUE)
    continue()
  endif()
  math(EXPR start "${start} + 4")
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(FIND "${rest}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "README.md: the block of ${program} is not closed")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} shown)

  if(NOT output STREQUAL "${shown}${footer}")
    message(NOTICE "--- README.md's block, then the footer:\n${shown}${footer}"
                   "--- ${program} --help:\n${output}---")
    message(SEND_ERROR "README.md's help block of ${program} differs from its --help")
    set(failed TRUE)
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "paste the programs' help into README.md again")
endif()
