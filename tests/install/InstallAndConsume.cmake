# Installs the build into a fresh prefix, as a user would, and uses it from
# there: the installed programs, the man pages and completion, and a program
# of the user's own built through the CMake package and through pkg-config,
# each run with no LD_LIBRARY_PATH (the stand-in is found by RUNPATH) and a
# state folder of its own.
#   BUILD_DIR, WORK, SOURCE_DIR (of the consumer), GENERATOR, CXX, CXX_FLAGS,
#   LIBDIR, PKG_CONFIG, READELF, OTHER_LIBRARY_DIR, WITH_SERVER, BASH,
#   COMPLETION_TEST
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(state "${WORK}/state")
file(MAKE_DIRECTORY "${state}")

include(${CMAKE_CURRENT_LIST_DIR}/../support/RunOrFail.cmake)

# Runs a program as a user would: nothing on the library path, a fresh state.
function(run_installed expected_out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH CVM_SIM_STATE_DIR=${state}
            CVM_SIM_FAULTS= ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "${expected_out}")
    message(FATAL_ERROR "${ARGN}: status ${status}\noutput:\n${out}\nerrors:\n${err}\n"
                        "expected output matching: ${expected_out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

set(expected
  bin/read-name bin/write-name
  ${LIBDIR}/corvane-tools/libCorvaneM.so ${LIBDIR}/libcorvane-device.a
  include/corvane-tools/CorvaneM.h include/corvane-tools/device/Helpers.h
  include/corvane-tools/corvane_sim/ErrorCodes.h
  ${LIBDIR}/cmake/CorvaneTools/CorvaneToolsConfig.cmake
  ${LIBDIR}/cmake/CorvaneTools/CorvaneToolsConfigVersion.cmake
  ${LIBDIR}/pkgconfig/corvane-tools.pc
  share/man/man1/read-name.1.gz share/man/man1/write-name.1.gz
  share/bash-completion/completions/read-name share/bash-completion/completions/write-name
  share/doc/corvane-tools/copyright share/doc/corvane-tools/changelog.gz
  share/doc/corvane-tools/datasheet-maps.md)
if(WITH_SERVER)
  list(APPEND expected bin/corvane-sim-server share/man/man1/corvane-sim-server.1.gz)
endif()
# The maps beside the stand-in's data, where the guide and man pages say.
foreach(map corvane-builtin energy-meter frequency-drive sunspec-inverter temperature-controller)
  list(APPEND expected share/corvane-tools/${map}.csv)
endforeach()
list(APPEND expected bin/corvane-map share/man/man1/corvane-map.1.gz)
foreach(file IN LISTS expected)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The installed guide's links to other files reach files installed beside it.
set(docs "${prefix}/share/doc/corvane-tools")
file(READ "${docs}/datasheet-maps.md" guide)
# Brackets would keep CMake's lists from splitting: links are found without them.
string(REPLACE "](" "<link>" guide "${guide}")
string(REGEX REPLACE "[][;]" " " guide "${guide}")
string(REGEX MATCHALL "<link>[^)#: ]+" links "${guide}")
foreach(link IN LISTS links)
  string(REPLACE "<link>" "" target "${link}")
  if(NOT EXISTS "${docs}/${target}")
    message(FATAL_ERROR "the installed guide links to ${target}, which is not installed")
  endif()
endforeach()
# On the system library path it would shadow the maker's library.
file(GLOB shadowing "${prefix}/${LIBDIR}/libCorvaneM*")
if(shadowing)
  message(FATAL_ERROR "the stand-in is on the library path: ${shadowing}")
endif()

# RUNPATH, not RPATH: LD_LIBRARY_PATH must still win, for the maker's library.
execute_process(COMMAND ${READELF} -d "${prefix}/bin/read-name" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(RUNPATH\\)[^\n]*\\$ORIGIN/\\.\\./${LIBDIR}/corvane-tools"
   OR dynamic MATCHES "\\(RPATH\\)")
  message(FATAL_ERROR "read-name's search path is not a RUNPATH to the stand-in:\n${dynamic}")
endif()
run_installed("^4\\.7001e\\+08\n$" "${prefix}/bin/read-name" -q SERIAL_NUMBER)
run_installed("^$" "${prefix}/bin/write-name" -q SETPOINT 2.5)
run_installed("^2\\.5\n$" "${prefix}/bin/read-name" -q SETPOINT)
run_installed("^42\n$" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${OTHER_LIBRARY_DIR}
              "${prefix}/bin/read-name" -q SETPOINT)

# The installed completion, with the installed programs' --help.
set(completions "${prefix}/share/bash-completion/completions")
run(${BASH} "${COMPLETION_TEST}" "${completions}/read-name" "${prefix}/bin/read-name"
    "${prefix}/bin/write-name")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${completions}/read-name"
                        "${completions}/write-name" RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the two programs' completion files differ")
endif()

set(probe_output "serialNumber[^\n]*470010001.*SETPOINT: 2\\.5.*NOPE: CVM_INVALID_NAME\n")

# The CMake package.
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/cmake-consumer" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK}/cmake-consumer")
run_installed("${probe_output}" "${WORK}/cmake-consumer/probe")

# pkg-config.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
          ${PKG_CONFIG} --cflags --libs corvane-tools
  RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE err
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config: ${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX} ${cxx_flags} "${SOURCE_DIR}/probe.cpp" -o "${WORK}/pkg-config-probe" ${flags})
run_installed("${probe_output}" "${WORK}/pkg-config-probe")
