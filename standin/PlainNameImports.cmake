# Writes an import library whose decorated symbols (_CVM_Close@4) import the
# DLL's plain names (CVM_Close). DEF is what ld wrote with --kill-at:
# "CVM_Close = CVM_Close@4 @1" lines; dlltool wants the decorated name alone
# and drops the decoration itself with -k.
file(STRINGS "${DEF}" lines)
set(exports "EXPORTS\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+[A-Za-z_0-9]+ = ([@A-Za-z_0-9]+@[0-9]+)( @[0-9]+)?")
    string(APPEND exports "    ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^[ \t]+([A-Za-z_0-9]+)( @[0-9]+)?")
    string(APPEND exports "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
set(decorated "${DEF}.decorated")
file(WRITE "${decorated}" "${exports}")
execute_process(COMMAND "${DLLTOOL}" -k -d "${decorated}" -D "${DLL}" -l "${IMPLIB}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not write ${IMPLIB}")
endif()
