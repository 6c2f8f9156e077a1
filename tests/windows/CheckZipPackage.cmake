# The Windows package as a user gets it: `cpack -G ZIP` in the build folder,
# its entries listed and held to what a user needs to unpack and run; with an
# emulator, the unpacked read-name.exe run once.
#   cmake -DCPACK=... -DBUILD=... -DOUT=... -DNAME=corvane-tools-X-win64
#         [-DEMULATOR=...] -P CheckZipPackage.cmake
cmake_policy(SET CMP0007 NEW)  # the listing's lines as list items, empty ones too
include(${CMAKE_CURRENT_LIST_DIR}/../support/RunOrFail.cmake)

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
run(${CPACK} -G ZIP -B ${OUT} --config ${BUILD}/CPackConfig.cmake)
set(zip ${OUT}/${NAME}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack made no ${zip}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${zip}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$|^$")

# libmodbus's DLL beside CorvaneM.dll, which loads it for network devices,
# with the licence it ships under; the example maps beside the built-in one.
set(wanted
  bin/read-name.exe bin/write-name.exe bin/corvane-map.exe bin/CorvaneM.dll
  bin/libmodbus-5.dll licenses/libmodbus/COPYING.LESSER
  README.txt LICENSE.txt CHANGELOG.txt
  share/corvane-tools/corvane-builtin.csv
  share/corvane-tools/energy-meter.csv
  share/corvane-tools/frequency-drive.csv
  share/corvane-tools/temperature-controller.csv
  include/corvane-tools/CorvaneM.h lib/libCorvaneM.dll.a)
foreach(file IN LISTS wanted)
  list(FIND entries ${NAME}/${file} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${zip} lacks ${NAME}/${file}; it holds:\n${listing}")
  endif()
endforeach()
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^${NAME}/")
    message(FATAL_ERROR "${zip}: ${entry} lies outside the folder ${NAME}/")
  endif()
  # Nothing of the Linux build, nor documents a Windows user cannot open.
  if(entry MATCHES "\\.(so|gz|1)$|/man/|bash-completion")
    message(FATAL_ERROR "${zip}: ${entry} has no place in a Windows package")
  endif()
endforeach()

# Text files a Windows editor shows as lines.
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${OUT} ${CMAKE_COMMAND} -E tar xf ${zip}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
# file(READ) as text would turn CR LF into LF: the bytes, a pair of hex
# digits each, are what tells.
file(READ ${OUT}/${NAME}/README.txt readme HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${readme}")
string(REPLACE "0d 0a " "" bare "${bytes}")
if(readme STREQUAL "" OR NOT bytes MATCHES "0d 0a " OR bare MATCHES "(^| )0a ")
  message(FATAL_ERROR "README.txt does not end its lines with CR LF")
endif()
# A Windows user's own: the command prompt, where state is kept, the statuses.
file(READ ${OUT}/${NAME}/README.txt readme)
foreach(said "cd C:\\corvane-tools\\bin" "%LOCALAPPDATA%\\corvane-sim" "%ERRORLEVEL%"
        "set CVM_REGISTER_MAP=")
  string(FIND "${readme}" "${said}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not say ${said}")
  endif()
endforeach()

if(EMULATOR)
  # Reads need no state folder: one that is not there gives the defaults
  # and leaves no file anywhere.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CVM_SIM_STATE_DIR=${OUT}/no-state
            ${EMULATOR} ${OUT}/${NAME}/bin/read-name.exe -q SETPOINT
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^0\r?\n$")
    message(FATAL_ERROR "the unpacked read-name.exe gave status ${rc}, output '${out}', "
                        "errors '${err}'")
  endif()
  # corvane-map reads through the library it is built with, whole.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CVM_SIM_STATE_DIR=${OUT}/no-state
            ${EMULATOR} ${OUT}/${NAME}/bin/corvane-map.exe read SETPOINT SERIAL_NUMBER
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^name,value,unit\r?\nSETPOINT,0,V\r?\nSERIAL_NUMBER,470010001,\r?\n$")
    message(FATAL_ERROR "the unpacked corvane-map.exe gave status ${rc}, output '${out}', "
                        "errors '${err}'")
  endif()
  # A network device: the DLL the folder carries is found and loaded
  # (without it the open fails CVM_NETWORK_NOT_SUPPORTED). Nothing listens
  # on loopback's port 1.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CVM_SIM_STATE_DIR=${OUT}/no-state
            ${EMULATOR} ${OUT}/${NAME}/bin/read-name.exe -q -c CVM_ctTCP -i 127.0.0.1:1 SETPOINT
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(rc EQUAL 0 OR NOT err MATCHES "returned: CVM_CONNECTION_REFUSED \\(1016\\)\r?\n$")
    message(FATAL_ERROR "the unpacked read-name.exe reached no network device: status ${rc}, "
                        "errors '${err}'")
  endif()
endif()
