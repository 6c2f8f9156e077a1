# Makes the Debian package as `cpack -G DEB` in the build folder does, checks
# what it installs, and has lintian check it: no errors. Without the tools
# the package needs the test is skipped, saying which (scripts/test.sh
# installs them all).
#   BUILD_DIR, WORK, CPACK, DPKG_DEB, DPKG_SHLIBDEPS, FILE, LINTIAN, WITH_SERVER
set(missing)
foreach(tool DPKG_DEB DPKG_SHLIBDEPS FILE LINTIAN)
  if(NOT ${tool})
    string(TOLOWER "${tool}" name)
    string(REPLACE "_" "-" name "${name}")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message("SKIPPED: not installed: ${missing} (Debian: dpkg dpkg-dev file lintian; "
          "scripts/test.sh installs them)")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CPACK} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs "${WORK}/*.deb")
if(NOT result EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "cpack failed (${result}):\n${out}")
endif()
list(GET debs 0 deb)

execute_process(COMMAND ${DPKG_DEB} --contents "${deb}" OUTPUT_VARIABLE contents)
execute_process(COMMAND ${DPKG_DEB} --field "${deb}" Package Version Section Priority Maintainer
  Depends OUTPUT_VARIABLE fields)
message("${fields}")
set(expected
  "./usr/bin/read-name" "./usr/bin/write-name" "/corvane-tools/libCorvaneM.so"
  "./usr/share/doc/corvane-tools/copyright" "./usr/share/doc/corvane-tools/changelog.Debian.gz"
  "./usr/share/man/man1/read-name.1.gz" "./usr/share/bash-completion/completions/read-name"
  "./usr/share/doc/corvane-tools/datasheet-maps.md"
  "./usr/share/corvane-tools/corvane-builtin.csv" "./usr/share/corvane-tools/energy-meter.csv"
  "./usr/share/corvane-tools/frequency-drive.csv"
  "./usr/share/corvane-tools/sunspec-inverter.csv"
  "./usr/share/corvane-tools/temperature-controller.csv")
list(APPEND expected "./usr/bin/corvane-map" "./usr/share/man/man1/corvane-map.1.gz")
if(WITH_SERVER)
  list(APPEND expected "./usr/bin/corvane-sim-server")
endif()
foreach(path IN LISTS expected)
  string(FIND "${contents}" "${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${deb} lacks ${path}:\n${contents}")
  endif()
endforeach()
# Every device that is not simulated needs libmodbus, which the library loads
# when one is first opened: a dependency no link shows.
if(NOT fields MATCHES "Package: corvane-tools\n" OR NOT fields MATCHES "Maintainer: [^\n]+@" OR
   (WITH_SERVER AND NOT fields MATCHES "Depends: [^\n]*libmodbus5"))
  message(FATAL_ERROR "${deb}: control fields:\n${fields}")
endif()

execute_process(COMMAND ${LINTIAN} --fail-on error --no-tag-display-limit "${deb}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("lintian:\n${out}${err}")
if(NOT result EQUAL 0 OR out MATCHES "(^|\n)E: ")
  message(FATAL_ERROR "lintian finds errors in ${deb}")
endif()
