# The library must not need UNWANTED (a pattern) at load time: every program
# start would pay for loading it (libmodbus: only network devices use it).
execute_process(COMMAND ${READELF} -d ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${listing}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries read from ${LIBRARY}:\n${listing}")
endif()
foreach(entry IN LISTS needed)
  if(entry MATCHES "${UNWANTED}")
    message(FATAL_ERROR "${LIBRARY} needs ${entry}")
  endif()
endforeach()
