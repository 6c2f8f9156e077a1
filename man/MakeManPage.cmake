# Writes OUTPUT from TEMPLATE, with SHARED (the device programs' common
# sections) put in for @CVM_MAN_DEVICE_SECTION@, then OUTPUT.gz with GZIP
# when given: -n keeps the name and date out, so builds come out the same.
# What the shared section names is set before it is filled in.
string(REPLACE "-" "\\-" CVM_MAN_PRIVATE_LIBDIR "${CVM_PRIVATE_LIBDIR_FROM_BINDIR}")
# The return codes, from the one list of them: each its number, name and meaning.
file(READ "${CODES}" codes)
# Semicolons would split CMake's lists: kept aside while the entries are found.
string(REPLACE ";" "<semicolon>" codes "${codes}")
string(REGEX MATCHALL "CVM_SIM_ERROR_CODE\\(CVM_[A-Z0-9_]+, [0-9]+, [A-Za-z]+,[^\"]*\"[^\"]*\"\\)"
       entries "${codes}")
set(CVM_MAN_RETURN_CODES ".TP\n.B 0 CVM_NOERROR\nSuccess.")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "CVM_SIM_ERROR_CODE\\(([A-Z0-9_]+), ([0-9]+), [A-Za-z]+,[ \n]*\"([^\"]*)\"\\)"
         matched "${entry}")
  set(name "${CMAKE_MATCH_1}")
  set(number "${CMAKE_MATCH_2}")
  string(REPLACE "-" "\\-" meaning "${CMAKE_MATCH_3}")
  string(REPLACE "<semicolon>" ";" meaning "${meaning}")
  string(SUBSTRING "${meaning}" 0 1 first)
  string(TOUPPER "${first}" first)
  string(SUBSTRING "${meaning}" 1 -1 rest)
  string(APPEND CVM_MAN_RETURN_CODES "\n.TP\n.B ${number} ${name}\n${first}${rest}.")
endforeach()
file(READ "${SHARED}" shared)
string(CONFIGURE "${shared}" CVM_MAN_DEVICE_SECTION @ONLY)
string(REGEX REPLACE "\n$" "" CVM_MAN_DEVICE_SECTION "${CVM_MAN_DEVICE_SECTION}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
if(GZIP)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${GZIP} could not compress ${OUTPUT}")
  endif()
endif()
