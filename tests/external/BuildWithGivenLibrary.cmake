# Configures and builds the programs with -DCVM_DEVICE_LIBRARY=LIBRARY, and
# the fake tool of their tests, then checks that no part of the stand-in was
# taken in and that read-name runs on the given library.
file(REMOVE_RECURSE "${BINARY_DIR}")

include(${CMAKE_CURRENT_LIST_DIR}/../support/RunOrFail.cmake)

run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}"
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C}
    -DCVM_SANITIZE=${SANITIZE} -DCVM_BUILD_TESTS=ON
    -DCVM_DEVICE_LIBRARY=${LIBRARY} -DCVM_DEVICE_INCLUDE_DIR=${INCLUDE_DIR})
run(${CMAKE_COMMAND} --build "${BINARY_DIR}" --target read-name write-name fake_tool -j 2)

# What the programs and their tests share with the stand-in is in common/.
if(EXISTS "${BINARY_DIR}/standin")
  message(FATAL_ERROR "stand-in modules were configured although a device library was given")
endif()

file(GLOB built_libraries "${BINARY_DIR}/bin/*CorvaneM*")
if(built_libraries)
  message(FATAL_ERROR "a device library was built although one was given: ${built_libraries}")
endif()

# Without LD_LIBRARY_PATH: the programs must find the given library themselves.
execute_process(COMMAND "${BINARY_DIR}/bin/read-name" -q SERIAL_NUMBER
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "4.7001e+08\n")
  message(FATAL_ERROR "read-name: status ${status}, output '${out}', errors '${err}'")
endif()
execute_process(COMMAND "${BINARY_DIR}/bin/write-name" -q NOPE 1
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 255 OR NOT err MATCHES "CVM_INVALID_NAME \\(1005\\)")
  message(FATAL_ERROR "write-name: status ${status}, errors '${err}'")
endif()
