# Writes OUTPUT from TEMPLATE, with SHARED (the device programs' common
# sections) put in for @CVM_MAN_DEVICE_SECTION@, then OUTPUT.gz with GZIP
# when given: -n keeps the name and date out, so builds come out the same.
file(READ "${SHARED}" shared)
string(CONFIGURE "${shared}" CVM_MAN_DEVICE_SECTION @ONLY)
string(REGEX REPLACE "\n$" "" CVM_MAN_DEVICE_SECTION "${CVM_MAN_DEVICE_SECTION}")
string(REPLACE "-" "\\-" CVM_MAN_PRIVATE_LIBDIR "${CVM_PRIVATE_LIBDIR_FROM_BINDIR}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
if(GZIP)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${GZIP} could not compress ${OUTPUT}")
  endif()
endif()
