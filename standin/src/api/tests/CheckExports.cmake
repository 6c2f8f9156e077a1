# The library must export exactly the interface's functions: anything else
# would tie callers to this build.
set(expected
  CVM_Close CVM_CloseAll CVM_ErrorToString CVM_GetHandleInfo CVM_IPToNumber
  CVM_NumberToIP CVM_OpenS CVM_WriteLibraryConfigS CVM_eAddresses
  CVM_eReadAddress CVM_eReadName CVM_eWriteName)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  list(APPEND found ${symbol})
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
