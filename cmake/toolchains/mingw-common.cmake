# Shared part of the mingw-w64 toolchain files; they set CVM_MINGW_ARCH first.
#
# The Boost.Program_options that scripts/build-boost-mingw.sh builds is found
# in CVM_BOOST_MINGW_PREFIX (cache variable or environment variable), else in
# the newest build-win/deps/boost-*-ARCH of this checkout (or of $CVM_WIN_DEPS);
# the libmodbus DLL of scripts/build-libmodbus-mingw.sh likewise, in
# CVM_LIBMODBUS_MINGW_PREFIX or build-win/deps/libmodbus-*-ARCH.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${CVM_MINGW_ARCH})

set(_cvm_triple ${CVM_MINGW_ARCH}-w64-mingw32)
# The -posix compilers: GCC 12's win32 thread model has no std::thread or
# std::mutex. Named outright so the alternatives setting does not matter.
set(CMAKE_C_COMPILER ${_cvm_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_cvm_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_cvm_triple}-windres)
set(CMAKE_AR ${_cvm_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_cvm_triple}-ranlib CACHE FILEPATH "")

# Programs and the stand-in DLL must need nothing but each other and Windows'
# own DLLs: link libgcc, libstdc++ and winpthread (which the posix thread
# model brings in) statically. -static-libgcc/-static-libstdc++ alone still
# leave libwinpthread-1.dll; -static does not touch import libraries, so
# CorvaneM.dll and the system DLLs stay dynamic.
set(_cvm_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_cvm_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_cvm_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_cvm_static}")

# A prefix the scripts/build-*-mingw.sh scripts made: the cache or environment
# variable VAR, else the newest build-win/deps/NAME-*-ARCH of this checkout
# (or of $CVM_WIN_DEPS).
function(_cvm_mingw_dependency var name doc)
  set(prefix "${${var}}")
  if(NOT prefix AND DEFINED ENV{${var}})
    set(prefix "$ENV{${var}}")
  endif()
  if(NOT prefix)
    if(DEFINED ENV{CVM_WIN_DEPS})
      set(deps "$ENV{CVM_WIN_DEPS}")
    else()
      get_filename_component(deps "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../build-win/deps" ABSOLUTE)
    endif()
    file(GLOB found LIST_DIRECTORIES true "${deps}/${name}-*-${CVM_MINGW_ARCH}")
    if(found)
      list(SORT found COMPARE NATURAL ORDER DESCENDING)
      list(GET found 0 prefix)
    endif()
  endif()
  set(${var} "${prefix}" CACHE PATH "${doc}")
  set(${var} "${prefix}" PARENT_SCOPE)
endfunction()

_cvm_mingw_dependency(CVM_BOOST_MINGW_PREFIX boost
                      "Prefix of Boost built by scripts/build-boost-mingw.sh")
_cvm_mingw_dependency(CVM_LIBMODBUS_MINGW_PREFIX libmodbus
                      "Prefix of libmodbus built by scripts/build-libmodbus-mingw.sh")
# try_compile projects read this file again; hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CVM_BOOST_MINGW_PREFIX)

# Search only the mingw sysroot and the Boost prefix for libraries, headers
# and packages, never the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${_cvm_triple})
if(CVM_BOOST_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${CVM_BOOST_MINGW_PREFIX}")
  set(BOOST_ROOT "${CVM_BOOST_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The hand-built Boost has no CMake package files: FindBoost works from the
# headers and the static library.
set(Boost_USE_STATIC_LIBS ON)
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)

# The programs of both architectures run under wine (wine64 and wine32,
# scripts/install-windows-toolchain.sh), so CMake and CTest can run them.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
                       "${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh" ABSOLUTE)
