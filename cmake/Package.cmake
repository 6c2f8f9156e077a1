# `cpack -G DEB` in the build folder: the corvane-tools package, installing
# under /usr what `cmake --install` installs, and its documents; in a Windows
# build `cpack -G ZIP`, the same files in a folder to unpack anywhere
# (CVM_PACKAGE_DOCS, installed by cmake/Install.cmake). The programs keep the build's
# runtime choice: with CVM_STATIC_RUNTIME (the default) they are not PIE,
# which lintian reports; README.md says how a PIE build compares.
set(CVM_PACKAGE_CONTACT "Corvane Tools maintainers <maintainers@corvane-tools.example.com>")
set(CVM_PACKAGE_RELEASE 1)
set(CVM_PACKAGE_VERSION ${PROJECT_VERSION}-${CVM_PACKAGE_RELEASE})
# The Debian changelog's date: the release's, at noon UTC, in RFC 5322 form
# (the build's own time where date(1) cannot tell the weekday).
execute_process(COMMAND date -u -R -d "${CVM_RELEASE_DATE} 12:00:00"
  OUTPUT_VARIABLE CVM_PACKAGE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  string(TIMESTAMP CVM_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

set(docs ${PROJECT_BINARY_DIR}/package-docs)
if(CVM_GZIP)
  add_custom_command(
    OUTPUT ${docs}/copyright ${docs}/changelog.gz ${docs}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/packaging -DOUTPUT=${docs}
            -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DGZIP=${CVM_GZIP} -DPROJECT_VERSION=${PROJECT_VERSION}
            -DCVM_PACKAGE_VERSION=${CVM_PACKAGE_VERSION}
            "-DCVM_PACKAGE_CONTACT=${CVM_PACKAGE_CONTACT}" "-DCVM_PACKAGE_DATE=${CVM_PACKAGE_DATE}"
            "-DCVM_SUPPORT_URL=${CVM_SUPPORT_URL}"
            -P ${PROJECT_SOURCE_DIR}/packaging/MakeDocs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${PROJECT_SOURCE_DIR}/packaging/copyright.in
            ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
            ${PROJECT_SOURCE_DIR}/packaging/MakeDocs.cmake
    COMMENT "Making the package documents"
    VERBATIM)
  add_custom_target(cvm_package_docs ALL
    DEPENDS ${docs}/copyright ${docs}/changelog.gz ${docs}/changelog.Debian.gz)
  set(CVM_PACKAGE_DOCS ${docs}/copyright ${docs}/changelog.gz ${docs}/changelog.Debian.gz)
else()
  set(CVM_PACKAGE_DOCS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()

set(CPACK_PACKAGE_NAME corvane-tools)
set(CPACK_PACKAGE_VENDOR "The Corvane Tools developers")
set(CPACK_PACKAGE_CONTACT "${CVM_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read and write device registers by name")
set(CPACK_PACKAGE_DESCRIPTION
"write-name and read-name open a data-acquisition device through the device
library libCorvaneM, write or read one register by name and close it, echoing
each call and exiting with the library's code.
.
The package carries a stand-in libCorvaneM with simulated devices, which it
keeps in a private folder so that the maker's library is never shadowed,
corvane-sim-server, which serves a simulated device over Modbus TCP, and the
device access library with its headers, CMake package and pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One folder, programs and DLLs side by side in bin/, where Windows finds
  # the DLLs a program needs.
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CVM_WINDOWS_PACKAGE_NAME corvane-tools-${PROJECT_VERSION}-win64)
  else()
    set(CVM_WINDOWS_PACKAGE_NAME corvane-tools-${PROJECT_VERSION}-win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CVM_WINDOWS_PACKAGE_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CVM_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CVM_SUPPORT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The stand-in is this package's own private library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${CVM_INSTALL_PRIVATE_LIBDIR})
# Network and serial devices load libmodbus when first opened, so no link
# records it: said here, as every device not simulated needs it.
if(CVM_WITH_MODBUS AND TARGET cvm_corvanem)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmodbus5")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
