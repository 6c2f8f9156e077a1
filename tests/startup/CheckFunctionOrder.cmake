# Every function cmake/startup-functions.order names must still be defined in
# read-name or write-name as a release build links them. The link passes over
# names it cannot find (--no-warn-symbol-ordering: the one list serves both
# programs), so without this a stale list would quietly stop laying out the
# functions a run starts with.
#
# PROGRAM_DIR: programs linked with the list in its own build type (Release),
# or empty to build them so in BINARY_DIR first (SOURCE_DIR, GENERATOR, CXX,
# C). ORDER_FILE, NM.
cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/../support/RunOrFail.cmake)

if(NOT PROGRAM_DIR)
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}"
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C}
      -DCVM_BUILD_TESTS=OFF)
  load_cache("${BINARY_DIR}" READ_WITH_PREFIX built_ CVM_FUNCTION_ORDER_APPLIED)
  if(NOT built_CVM_FUNCTION_ORDER_APPLIED)
    message("SKIPPED: a release build here does not lay out functions by the list "
            "(it needs CVM_STATIC_RUNTIME, GCC on Linux, and lld)")
    return()
  endif()
  run(${CMAKE_COMMAND} --build "${BINARY_DIR}" --target read-name write-name -j 2)
  set(PROGRAM_DIR "${BINARY_DIR}/bin")
endif()

set(defined)
foreach(program read-name write-name)
  execute_process(COMMAND ${NM} --defined-only "${PROGRAM_DIR}/${program}"
    RESULT_VARIABLE result OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} ${PROGRAM_DIR}/${program}: ${error}")
  endif()
  string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
  list(APPEND defined ${names})
endforeach()
string(REPLACE "\n" "" defined "${defined}")

file(STRINGS "${ORDER_FILE}" listed)
if(NOT listed)
  message(FATAL_ERROR "${ORDER_FILE} names no function")
endif()
set(gone)
foreach(name IN LISTS listed)
  if(NOT name IN_LIST defined)
    string(APPEND gone "\n  ${name}")
  endif()
endforeach()
if(gone)
  message(FATAL_ERROR "${ORDER_FILE} names functions neither read-name nor write-name has "
                      "any more:${gone}\nRemake it with scripts/make-function-order.sh "
                      "(it needs valgrind) and commit the new list.")
endif()
