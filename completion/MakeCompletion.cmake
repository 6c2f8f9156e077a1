# Fills the completion template: WORDS holds five lines (device types,
# connection types, readable registers, writable registers, the simulated
# devices' serial numbers); OPTIONS is a CMake list of what both programs
# take, VALUE_OPTION what write-name takes besides.
file(STRINGS "${WORDS}" lines)
list(LENGTH lines count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "${WORDS}: ${count} lines, not 5")
endif()
list(GET lines 0 CVM_DEVICE_TYPES)
list(GET lines 1 CVM_CONNECTION_TYPES)
list(GET lines 2 CVM_READABLE_REGISTERS)
list(GET lines 3 CVM_WRITABLE_REGISTERS)
list(GET lines 4 CVM_SERIAL_NUMBERS)
string(REPLACE ";" " " CVM_READ_OPTIONS "${OPTIONS}")
set(CVM_WRITE_OPTIONS "${CVM_READ_OPTIONS} ${VALUE_OPTION}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
