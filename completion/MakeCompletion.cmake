# Fills the completion template: WORDS holds four lines (device types,
# connection types, readable registers, writable registers), OPTIONS is a
# CMake list.
file(STRINGS "${WORDS}" lines)
list(LENGTH lines count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "${WORDS}: ${count} lines, not 4")
endif()
list(GET lines 0 CVM_DEVICE_TYPES)
list(GET lines 1 CVM_CONNECTION_TYPES)
list(GET lines 2 CVM_READABLE_REGISTERS)
list(GET lines 3 CVM_WRITABLE_REGISTERS)
string(REPLACE ";" " " CVM_OPTIONS "${OPTIONS}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
