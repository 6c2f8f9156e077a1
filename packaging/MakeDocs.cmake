# The package documents Debian expects in /usr/share/doc/corvane-tools, made
# from the project's own: copyright (DEP-5, with LICENSE's text), the upstream
# changelog.gz (CHANGELOG.md) and changelog.Debian.gz. Compressed with -n so
# builds come out the same.
file(STRINGS "${LICENSE}" license_lines)
set(CVM_LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
  # DEP-5 continuation lines: one space in front, a lone dot for a blank line.
  if(line STREQUAL "")
    string(APPEND CVM_LICENSE_TEXT " .\n")
  else()
    string(APPEND CVM_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" CVM_LICENSE_TEXT "${CVM_LICENSE_TEXT}")
configure_file("${SOURCE}/copyright.in" "${OUTPUT}/copyright" @ONLY)
configure_file("${SOURCE}/changelog.Debian.in" "${OUTPUT}/changelog.Debian" @ONLY)
configure_file("${CHANGELOG}" "${OUTPUT}/changelog" COPYONLY)
foreach(file changelog changelog.Debian)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}/${file}"
    OUTPUT_FILE "${OUTPUT}/${file}.gz" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${GZIP} could not compress ${OUTPUT}/${file}")
  endif()
endforeach()
