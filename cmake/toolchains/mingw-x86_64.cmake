# Cross build for x86_64 Windows with Debian's mingw-w64:
#   cmake -S . -B build-win/x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake
# after scripts/install-windows-toolchain.sh and scripts/build-boost-mingw.sh x86_64.
set(CVM_MINGW_ARCH x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
