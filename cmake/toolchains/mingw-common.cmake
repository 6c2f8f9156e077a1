# Shared part of the mingw-w64 toolchain files; they set CVM_MINGW_ARCH first.
#
# The Boost.Program_options that scripts/build-boost-mingw.sh builds is found
# in CVM_BOOST_MINGW_PREFIX (cache variable or environment variable), else in
# the newest build-win/deps/boost-*-ARCH of this checkout (or of $CVM_WIN_DEPS).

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

if(NOT CVM_BOOST_MINGW_PREFIX AND DEFINED ENV{CVM_BOOST_MINGW_PREFIX})
  set(CVM_BOOST_MINGW_PREFIX "$ENV{CVM_BOOST_MINGW_PREFIX}")
endif()
if(NOT CVM_BOOST_MINGW_PREFIX)
  if(DEFINED ENV{CVM_WIN_DEPS})
    set(_cvm_deps "$ENV{CVM_WIN_DEPS}")
  else()
    get_filename_component(_cvm_deps "${CMAKE_CURRENT_LIST_DIR}/../../build-win/deps" ABSOLUTE)
  endif()
  file(GLOB _cvm_found LIST_DIRECTORIES true "${_cvm_deps}/boost-*-${CVM_MINGW_ARCH}")
  if(_cvm_found)
    list(SORT _cvm_found COMPARE NATURAL ORDER DESCENDING)
    list(GET _cvm_found 0 CVM_BOOST_MINGW_PREFIX)
  endif()
endif()
set(CVM_BOOST_MINGW_PREFIX "${CVM_BOOST_MINGW_PREFIX}" CACHE PATH
    "Prefix of Boost built by scripts/build-boost-mingw.sh")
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

# x86_64 programs run under wine, so CMake and CTest can run them; nothing
# runs the i686 ones here.
if(CVM_MINGW_ARCH STREQUAL "x86_64")
  get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
                         "${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh" ABSOLUTE)
endif()
