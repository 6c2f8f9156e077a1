# What `cmake --install` puts where: every install rule of the project, here
# in one place. Files made at build time come from the folders that make them
# (CVM_MAN_PAGES, CVM_COMPLETION_SCRIPT, CVM_PACKAGE_DOCS). The stand-in
# libCorvaneM.so goes into a folder of its own, never the system library
# path, where it would shadow the maker's library of the same name; the
# programs reach it by RUNPATH, so LD_LIBRARY_PATH still puts another build
# first.
include(CMakePackageConfigHelpers)

set(CVM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/corvane-tools)
set(CVM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/CorvaneTools)

set(programs write-name read-name)
if(TARGET corvane-sim-server)
  list(APPEND programs corvane-sim-server)
endif()
if(TARGET corvane-map)
  list(APPEND programs corvane-map)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(exported cvm_device cvm_corvane_api)
if(TARGET cvm_corvanem)
  list(APPEND exported cvm_corvanem)
endif()
install(TARGETS ${exported} EXPORT CorvaneToolsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CVM_INSTALL_PRIVATE_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CVM_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/device/include/device
  DESTINATION ${CVM_INSTALL_INCLUDEDIR})
# The CorvaneM.h the device access library was built against: ours, or the
# one of the library given instead (CVM_DEVICE_INCLUDE_DIR).
if(CVM_DEVICE_INCLUDE_DIR)
  install(FILES ${CVM_DEVICE_INCLUDE_DIR}/CorvaneM.h DESTINATION ${CVM_INSTALL_INCLUDEDIR})
else()
  install(FILES ${PROJECT_SOURCE_DIR}/device/api/CorvaneM.h DESTINATION ${CVM_INSTALL_INCLUDEDIR})
endif()
if(TARGET cvm_corvanem)
  # The stand-in's own codes, for callers' tests.
  install(FILES ${PROJECT_SOURCE_DIR}/standin/include/corvane_sim/ErrorCodes.h
                ${PROJECT_SOURCE_DIR}/standin/include/corvane_sim/ErrorCodeList.def
    DESTINATION ${CVM_INSTALL_INCLUDEDIR}/corvane_sim)
  # The built-in register map as a file, and the example maps of the guide
  # beside it, to start a map of one's own from.
  install(FILES ${PROJECT_SOURCE_DIR}/standin/maps/corvane-builtin.csv
    DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane-tools)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/standin/maps/examples/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane-tools FILES_MATCHING PATTERN "*.csv")
endif()

# find_package(CorvaneTools): CorvaneTools::device, CorvaneTools::CorvaneM.
install(EXPORT CorvaneToolsTargets NAMESPACE CorvaneTools::
  DESTINATION ${CVM_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneToolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/CorvaneToolsConfig.cmake
  INSTALL_DESTINATION ${CVM_INSTALL_CMAKEDIR}
  PATH_VARS CVM_INSTALL_PRIVATE_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/CorvaneToolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/CorvaneToolsConfig.cmake
              ${PROJECT_BINARY_DIR}/install/CorvaneToolsConfigVersion.cmake
  DESTINATION ${CVM_INSTALL_CMAKEDIR})

# corvane-tools.pc. Its prefix is found from the file's own place, so the
# same file serves wherever the install lands (cmake --install --prefix, a
# package's staging folder, /usr).
if(TARGET cvm_corvanem)
  file(RELATIVE_PATH CVM_PC_PREFIX_FROM_PCFILEDIR
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" CVM_PC_PREFIX_FROM_PCFILEDIR "${CVM_PC_PREFIX_FROM_PCFILEDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/corvane-tools.pc.in
    ${PROJECT_BINARY_DIR}/install/corvane-tools.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/corvane-tools.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The man pages, the bash completion and the package's documents, made at
# build time where there are tools for them.
if(CVM_MAN_PAGES)
  install(FILES ${CVM_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(CVM_COMPLETION_SCRIPT)
  # bash-completion loads a command's completion from the file of its name.
  foreach(program write-name read-name corvane-sim-server corvane-map)
    install(FILES ${CVM_COMPLETION_SCRIPT}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
  endforeach()
endif()
if(WIN32)
  # At the top of the folder, as text files with Windows line ends, for a
  # user who unpacked it to open first.
  # README.txt is the Windows user's own, packaging/windows/README.txt.
  foreach(doc packaging/windows/README.txt LICENSE CHANGELOG.md)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${doc})
    get_filename_component(stem ${doc} NAME_WE)
    file(READ ${PROJECT_SOURCE_DIR}/${doc} text)
    if(doc MATCHES "README")
      string(CONFIGURE "${text}" text @ONLY)
    endif()
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/install/${stem}.txt "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/install/${stem}.txt DESTINATION .)
  endforeach()
elseif(CVM_PACKAGE_DOCS)
  install(FILES ${CVM_PACKAGE_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# libmodbus is LGPL: its DLL ships beside CorvaneM.dll, replaceable by the
# user, with its licence.
if(CVM_LIBMODBUS_DLL)
  install(FILES ${CVM_LIBMODBUS_DLL} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CVM_LIBMODBUS_LICENSE} DESTINATION licenses/libmodbus)
endif()
# The guide to writing a map from a device's data sheet, for the stand-in's
# maps, with the READMEs it links to beside it.
if(TARGET cvm_corvanem)
  set(guide ${PROJECT_BINARY_DIR}/installed-docs/datasheet-maps.md)
  add_custom_command(OUTPUT ${guide}
    COMMAND ${CMAKE_COMMAND} -DGUIDE=${PROJECT_SOURCE_DIR}/docs/datasheet-maps.md
            -DOUTPUT=${guide} -P ${PROJECT_SOURCE_DIR}/cmake/InstalledGuide.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/datasheet-maps.md
            ${PROJECT_SOURCE_DIR}/cmake/InstalledGuide.cmake
    VERBATIM)
  add_custom_target(cvm_installed_guide ALL DEPENDS ${guide})
  install(FILES ${guide} ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/standin/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME standin-README.md)
endif()
