# Every function of the import library must carry the __stdcall decoration
# (_NAME@BYTES): proof that the convention reached the stand-in's build.
execute_process(COMMAND ${NM} --defined-only ${IMPLIB} OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IMPLIB}")
endif()
string(REGEX MATCHALL " T [^\n]+" code "${listing}")
list(LENGTH code count)
string(REGEX MATCHALL " T _CVM_[A-Za-z]+@[0-9]+" decorated "${listing}")
list(LENGTH decorated decorated_count)
if(count EQUAL 0 OR NOT count EQUAL decorated_count)
  message(FATAL_ERROR "not all decorated: ${code}")
endif()
foreach(expected "_CVM_OpenS@16" "_CVM_Close@4" "_CVM_eReadName@12" "_CVM_eWriteName@16")
  if(NOT listing MATCHES " T ${expected}\n")
    message(FATAL_ERROR "${expected} missing from ${IMPLIB}")
  endif()
endforeach()
